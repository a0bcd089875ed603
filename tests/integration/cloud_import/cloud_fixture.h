/*
 * Gives each test its own temporary directory, a catalogue holding one gdrive provider, and a
 * Backend wired to both, so that tests call the import services directly. SetUp goes from settings
 * and folders to the catalogue, then to the objects that take it by reference, and ends with the
 * provider row whose id the queries use. A test usually fills the source with addFile(), indexes
 * it with catalogue(), runs a copy or a check, and compares fileStatuses() with the files found in
 * storage.
 */
#pragma once
// A cloud import on this machine: the "gdrive" remote is an alias of a
// local source folder (environment values override rclone.conf), the
// platform remote goes through the rclone shim into a storage folder, and
// the catalogue is a real SQLite file.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/backend.h"
#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "core/settings.h"
#include "core/shell_context.h"
#include "os/loopback.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "support/temp_dir.h"

namespace ozmir::test {

inline std::filesystem::path shimPath() { return OZ_SHIM_PATH; }

// Records the events the page would receive.
class RecordingContext : public ShellContext {
public:
  Cancel cancel() const override { return Cancel::none(); }
  void emitEvent(std::string_view name, const nlohmann::json& data) override {
    // Events can come from working threads while a test looks at the list, so a reader has to hold
    // the same mutex.
    std::lock_guard lock(mu);
    events.emplace_back(std::string(name), data);
  }
  std::mutex mu;  // guards events
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

// The order of the members matters. dir comes first because the paths and environment values are
// built from it, and it is destroyed last; b comes after rc, repo and svc, which it is given by
// reference, so it goes before them.
struct CloudImport : ::testing::Test {
  TempDir dir;
  std::filesystem::path source = dir / "cloud";
  std::filesystem::path storage = dir / "storage" / "Dest";
  std::filesystem::path config = dir / "rclone.conf";
  ScopedEnv type{"RCLONE_CONFIG_GDRIVE_TYPE", "alias"};
  ScopedEnv remote{"RCLONE_CONFIG_GDRIVE_REMOTE", (dir / "cloud").c_str()};
  ScopedEnv map{"OZ_SHIM_FOLDER_MAP", (dir / "folders.json").c_str()};
  std::shared_ptr<catalogue::Db> db;
  std::unique_ptr<catalogue::Repo> repo;
  std::unique_ptr<status::Service> svc;
  std::unique_ptr<rclone::Rclone> rc;
  std::unique_ptr<app::Backend> b;
  int64_t providerId = 0;

  void SetUp() override {
    core::Settings s;
    s.rcloneTransfers = 4;
    s.rcloneCheckers = 4;
    // A port of its own: tests run side by side, each with its sign-in.
    s.rcloneAuthServerPort = std::to_string((*os::listenLoopback(0))->port());
    core::setSettings(s);
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(storage);
    // The number 17 ties the two files together: it is the root of the arvello remote here and the
    // key that folders.json maps to the storage folder.
    writeFile(config, "[arvello]\ntype = arvello\nbase_url = https://127.0.0.1\ntoken = {}\nroot = 17\n");
    writeFile(dir / "folders.json", "{\"17\": \"" + storage.string() + "\"}");
    auto opened = catalogue::openCatalogue(dir / "catalogue.db");
    ASSERT_TRUE(opened) << opened.error().message();
    db = *opened;
    repo = std::make_unique<catalogue::Repo>(db);
    svc = std::make_unique<status::Service>(*repo);
    rc = std::make_unique<rclone::Rclone>(shimPath().string(), config);
    std::filesystem::create_directories(dir / "appdata");
    b = std::make_unique<app::Backend>(*rc, *repo, *svc, s, dir / "appdata");
    // The kind has to match the remote name that catalogue() selects, otherwise indexing finds no
    // provider for its files.
    catalogue::Provider p{.Name = "Google Drive", .Kind = "gdrive"};
    auto id = repo->UpsertProvider(Cancel::none(), p);
    ASSERT_TRUE(id);
    providerId = *id;
  }

  void addFile(const std::string& rel, const std::string& content = "data") {
    std::filesystem::create_directories((source / rel).parent_path());
    writeFile(source / rel, content);
  }
  // Returns void because ASSERT_TRUE leaves the function without a value.
  void catalogue(const std::vector<std::string>& roots) {
    b->sources.setCurrentRemote("gdrive");
    auto st = b->sources.IndexChosenFolders(Cancel::none(), roots);
    ASSERT_TRUE(st) << st.error().message();
  }
  // "folder/name" -> status for every catalogued file.
  std::map<std::string, std::string> fileStatuses() {
    std::map<std::string, std::string> out;
    auto st = db->query("SELECT folder_remote, name, status FROM files WHERE provider_id = ?", providerId,
                        [&](const catalogue::Row& row) -> Status {
                          // Two rows with the same folder and name would share one key and the
                          // later would win, so the size of the map counts distinct paths, not
                          // rows.
                          out[*row.get<std::string>(0) + "/" + *row.get<std::string>(1)] = *row.get<std::string>(2);
                          return {};
                        });
    EXPECT_TRUE(st);
    return out;
  }
  // An empty result means the file has a row without an error; "?" means the query gave no row.
  std::string errorOf(const std::string& folder, const std::string& name) {
    auto r = db->queryRow<std::string>(
        "SELECT COALESCE(error_message, '') FROM files WHERE provider_id = ? AND folder_remote = ? AND name = ?",
        providerId, folder, name);
    return r ? *r : std::string("?");
  }
};

}  // namespace ozmir::test
