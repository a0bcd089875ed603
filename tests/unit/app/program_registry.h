#pragma once
// The bridge registry filled as the program fills it at start-up, over a
// catalogue and an rclone.conf in a temporary folder. Nothing is called.
#include <memory>

#include "app/app.h"
#include "app/backend.h"
#include "auth/auth.h"
#include "bridge/registry.h"
#include "catalogue/repo.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "support/temp_dir.h"

namespace ozmir::test {

class ProgramRegistry {
public:
  ProgramRegistry();
  ~ProgramRegistry();

  const bridge::Registry& registry() const { return registry_; }

private:
  TempDir dir_;
  std::shared_ptr<catalogue::Db> db_;
  std::unique_ptr<catalogue::Repo> repo_;
  std::unique_ptr<status::Service> service_;
  std::unique_ptr<rclone::Rclone> rclone_;
  std::unique_ptr<app::Backend> backend_;
  std::unique_ptr<auth::Auth> auth_;
  std::unique_ptr<app::AuthFlows> authFlows_;
  std::unique_ptr<app::InstanceManager> im_;
  std::unique_ptr<app::App> app_;
  bridge::Registry registry_;
};

}  // namespace ozmir::test
