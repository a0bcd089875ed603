/*
 * Opens a fresh catalogue database while the struct is being built, hands its handle to a Repo,
 * and offers small SQL helpers on that same handle. The seeding helpers write rows directly, so a
 * test can start from a given status without going through the repo. Failures are reported to
 * gtest, and the reading helpers then return an error text or -1 so that the comparison in the
 * test fails too.
 */
#pragma once
// A real catalogue file in a temporary directory, with helpers to seed rows
// and read them back. Shared by the catalogue and status tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "support/temp_dir.h"

namespace ozmir::test {

// A gtest ASSERT cannot be used in a function that returns a value, so a failed open is recorded
// and a null handle returned.
inline std::shared_ptr<catalogue::Db> mustOpen(const std::filesystem::path& file) {
  auto db = catalogue::openCatalogue(file);
  if (!db) ADD_FAILURE() << "open " << file << ": " << db.error().message();
  return db ? *db : nullptr;
}

struct Catalogue {
  // Declaration order matters: the directory must exist before the file is opened in it and must
  // outlive the handle.
  TempDir dir;
  std::shared_ptr<catalogue::Db> db = mustOpen(dir / "catalogue.db");
  catalogue::Repo repo{db};

  void exec(const std::string& sql) {
    auto st = db->execScript(sql);
    ASSERT_TRUE(st) << sql << ": " << st.error().message();
  }

  int64_t addProvider(const std::string& name = "Google Drive", const std::string& kind = "gdrive",
                      const std::string& token = "tok") {
    catalogue::Provider p;
    p.Name = name;
    p.Kind = kind;
    p.AccessToken = token;
    auto id = repo.UpsertProvider(Cancel::none(), p);
    EXPECT_TRUE(id) << id.error().message();
    return id.value_or(0);
  }

  void addFolder(int64_t pid, const std::string& path, const std::string& status = "pending",
                 const std::string& parent = "") {
    // The path is bound twice, so a seeded folder has its path as remote id.
    auto r = db->exec("INSERT INTO folders (provider_id, remote_id, parent_remote, path, status) VALUES (?, ?, ?, ?, ?)",
                      pid, path, parent, path, status);
    ASSERT_TRUE(r) << r.error().message();
  }

  void addFile(int64_t pid, const std::string& folder, const std::string& name, const std::string& status = "seen",
               int64_t size = 10) {
    auto r = db->exec("INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, status) "
                      "VALUES (?, ?, ?, ?, 'm', 's', ?)",
                      pid, folder, name, size, status);
    ASSERT_TRUE(r) << r.error().message();
  }

  std::string fileStatus(int64_t pid, const std::string& folder, const std::string& name) {
    auto s = db->queryRow<std::string>("SELECT status FROM files WHERE provider_id=? AND folder_remote=? AND name=?",
                                       pid, folder, name);
    // The brackets keep an error text from matching a real status in a comparison.
    return s ? *s : "<" + s.error().message() + ">";
  }

  std::string folderStatus(int64_t pid, const std::string& path) {
    auto s = db->queryRow<std::string>("SELECT status FROM folders WHERE provider_id=? AND path=?", pid, path);
    return s ? *s : "<" + s.error().message() + ">";
  }

  int64_t count(const std::string& sql) {
    auto n = db->queryRow<int64_t>(sql);
    EXPECT_TRUE(n) << sql << ": " << n.error().message();
    return n.value_or(-1);
  }
};

}  // namespace ozmir::test
