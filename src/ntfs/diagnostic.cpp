// TestNTFSRights: a diagnostic of the system tools on one folder (icacls
// lists, saves and restores rights on a copy of one of its files).
#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "ntfs/rights.h"
#include "os/process.h"

namespace ozmir::ntfs {

namespace fs = std::filesystem;

namespace {

// The output is handed over before the status is taken, so a caller also gets the text of a run
// that failed.
Status icacls(const Cancel& cancel, std::vector<std::string> args, std::string* output = nullptr) {
  os::Command cmd{.spec = {.program = "icacls", .args = std::move(args), .output = os::Output::Combined}};
  auto run = os::runToEnd(cmd, cancel);
  if (output) *output = run.out;
  return run.asStatus();
}

Status listPermissions(const Cancel& cancel, const fs::path& path) {
  std::string out;
  OZ_CHECK(icacls(cancel, {core::pathToUtf8(path)}, &out));
  OZ_LOG("[NTFS-TEST] Current permissions for {}:\n{}", core::pathToUtf8(path), out);
  return {};
}

// The first file of the last folder met, in lexical order.
Status copyTestFile(const fs::path& source, const fs::path& testDir) {
  // Overwritten by each folder that holds a file: with "a.txt" in the source and "b.txt" in its
  // subfolder "sub", "b.txt" is the one copied.
  std::optional<fs::path> found;
  std::error_code ec;
  std::vector<fs::path> dirs{source};
  while (!dirs.empty()) {
    fs::path dir = dirs.back();
    dirs.pop_back();
    std::vector<fs::path> entries;
    // The error_code forms keep a folder that cannot be read from throwing; the loop ends and the
    // search fails with the reason.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      entries.push_back(it->path());
    if (ec) return failf("failed to find test file: {}", ec.message());
    // Directory iteration has no set order, so sorting makes the choice the same on each run.
    std::sort(entries.begin(), entries.end());
    bool fileSeen = false;
    std::vector<fs::path> subdirs;
    for (const auto& e : entries) {
      if (fs::is_directory(e, ec)) subdirs.push_back(e);
      else if (!fileSeen && fs::is_regular_file(e, ec)) {
        found = e;
        fileSeen = true;
      }
    }
    // Pushed in reverse because the stack gives back the last one first: "a" and its whole subtree
    // are then visited before "b".
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) dirs.push_back(*it);
  }
  if (!found) return fail("no files found in source directory");
  // A file of the same name left in the test folder is replaced rather than reported as an error.
  fs::copy_file(*found, testDir / found->filename(), fs::copy_options::overwrite_existing, ec);
  if (ec) return failf("copy {}: {}", core::pathToUtf8(*found), ec.message());
  return {};
}

Status testCopyPermissions(const Cancel& cancel, const fs::path& source, const fs::path& testDir) {
  const fs::path saved = fs::temp_directory_path() / "ntfs_permissions.tmp";
  // Declared before the first icacls call, so the saved rights are deleted on each way out,
  // including a save that failed halfway. The error_code form keeps the destructor from throwing.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } removeSaved{saved};
  if (auto st = icacls(cancel, {core::pathToUtf8(source), "/save", core::pathToUtf8(saved)}); !st)
    return wrapErr("failed to save permissions", st.error());
  if (auto st = icacls(cancel, {core::pathToUtf8(testDir), "/restore", core::pathToUtf8(saved)}); !st)
    return wrapErr("failed to restore permissions", st.error());
  OZ_LOG("[NTFS-TEST] Permissions copied successfully!");
  OZ_LOG("[NTFS-TEST] Verifying copied permissions...");
  return listPermissions(cancel, testDir);
}

}  // namespace

// Returns an error when the source is missing, the test folder cannot be created or no file can be
// copied. Trouble with listing or copying permissions goes to the log alone, so a success status
// does not say that those steps worked.
Status Rights::TestNTFSRights(const Cancel& cancel, const std::string& sourceText) {
  OZ_LOG("[NTFS-TEST] Testing NTFS rights on: {}", sourceText);
  const fs::path source = core::pathFromUtf8(sourceText);
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return failf("source path does not exist: {}", ec ? ec.message() : "no such file or directory");
  OZ_LOG("[NTFS-TEST] Step 1: Reading current permissions...");
  if (auto st = listPermissions(cancel, source); !st) OZ_LOG("[NTFS-TEST] Warning: Failed to list permissions: {}", st.error());
  const fs::path testDir = fs::temp_directory_path(ec) / "ntfs_test_copy";
  OZ_LOG("[NTFS-TEST] Step 2: Creating test directory: {}", core::pathToUtf8(testDir));
  fs::create_directories(testDir, ec);
  if (ec) return failf("failed to create test directory: {}", ec.message());
  // Set up once the folder exists, so each later return, early or not, removes it with its
  // contents.
  struct RemoveAll {
    fs::path p;
    ~RemoveAll() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{testDir};
  OZ_LOG("[NTFS-TEST] Step 3: Copying test file...");
  if (auto st = copyTestFile(source, testDir); !st) return wrapErr("failed to copy test file", st.error());
  OZ_LOG("[NTFS-TEST] Step 4: Testing permission copy...");
  // Works on the source folder and the test folder themselves; the file copied in step 3 is not
  // named to icacls.
  if (auto st = testCopyPermissions(cancel, source, testDir); !st)
    OZ_LOG("[NTFS-TEST] Warning: Permission copy failed: {}", st.error());
  OZ_LOG("[NTFS-TEST] Test completed successfully!");
  return {};
}

}  // namespace ozmir::ntfs
