/*
 * Builds the program's objects over a temporary folder and binds their methods into one registry,
 * which tests then list or call. Construction runs from the catalogue up to App, because later
 * objects are handed references or raw pointers to earlier ones. The members are declared in the
 * same order, so they are destroyed in reverse and nothing outlives what it borrows.
 */
#include "unit/app/program_registry.h"

#include <gtest/gtest.h>

#include "app/backend.h"
#include "app/bindings.h"
#include "catalogue/schema.h"
#include "core/cancel.h"

namespace ozmir::test {

// The same objects and the same binding calls as the program's start-up
// (app/main.cpp); a binding added or moved there belongs here too.
ProgramRegistry::ProgramRegistry() {
  auto db = catalogue::openCatalogue(dir_ / "catalogue.db");
  if (!db) {
    ADD_FAILURE() << "open catalogue: " << db.error().message();
    // A constructor cannot return an error: the test is marked failed, and the registry stays
    // empty.
    return;
  }
  db_ = *db;
  repo_ = std::make_unique<catalogue::Repo>(db_);
  service_ = std::make_unique<status::Service>(*repo_);
  rclone_ = std::make_unique<rclone::Rclone>("rclone", dir_ / "rclone.conf");
  std::filesystem::create_directories(dir_ / "appdata");
  backend_ = std::make_unique<app::Backend>(*rclone_, *repo_, *service_, core::settings(), dir_ / "appdata");
  auth_ = std::make_unique<auth::Auth>(repo_.get(), rclone_.get());
  authFlows_ = app::authFlowsOf(*auth_);
  im_ = std::make_unique<app::InstanceManager>(std::make_shared<app::CodeQueue>(1), dir_ / "instance.lock");
  app_ = std::make_unique<app::App>(authFlows_.get(), im_.get(), nullptr);

  // Bound methods that ask for a cancel token get one that belongs to no running operation.
  const app::CancelSource cancel = [] { return Cancel::none(); };
  app_->bind(registry_);
  app::bindService(registry_, *service_, cancel);
  app::bindRclone(registry_, *backend_, cancel);
  app::bindAuth(registry_, *auth_, cancel);
  app::bindTransfer(registry_, *backend_, cancel);
  app::bindNtfs(registry_, *backend_, cancel);
  app::bindSources(registry_, *backend_, cancel);
  app::bindImport(registry_, *backend_);
}

ProgramRegistry::~ProgramRegistry() {
  // app_ is null when the catalogue did not open.
  if (app_) app_->Shutdown();
}

}  // namespace ozmir::test
