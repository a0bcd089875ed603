/*
 * Checks which folder is used for the program's data. A root is picked from the environment, and
 * under it a folder with the current name is created, reused, or obtained by renaming one with the
 * older name. Most tests pass a temporary root directly and look at the disk afterwards. The final
 * path is remembered for the whole process, so the test that covers it has to reset that state
 * before and after.
 */
#include "core/base_dir.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "support/temp_dir.h"

namespace ozmir::core {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(ResolveDataDir, CreatesCurrentFolderOwnerOnly) {
  TempDir root;
  fs::path dir = resolveDataDir(root.path());
  EXPECT_EQ(dir, root / "OzmirImport");
  EXPECT_TRUE(fs::is_directory(dir));
  if (!host::runningUnderWine()) EXPECT_TRUE(host::isOwnerOnly(dir));
}

// The first call creates the folder, the test then widens its access, and the second call must
// find it and change nothing.
TEST(ResolveDataDir, AnExistingFoldersAccessIsLeftAsItIs) {
  if (host::runningUnderWine()) GTEST_SKIP() << "wine keeps no access lists";
  TempDir root;
  fs::path dir = resolveDataDir(root.path());
  fs::permissions(dir, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  // Makes sure that the wider access took effect; otherwise the last check would say nothing about
  // the second call.
  ASSERT_FALSE(host::isOwnerOnly(dir));
  // What its owner (or an administrator) set is not rewritten at every start.
  EXPECT_EQ(resolveDataDir(root.path()), dir);
  EXPECT_FALSE(host::isOwnerOnly(dir));
}

// The folder is moved, not copied: its catalogue turns up under the new name and the old name is
// gone.
TEST(ResolveDataDir, LegacyFolderIsRenamedWhenCurrentIsMissing) {
  TempDir root;
  fs::create_directories(root / "ArvelloImport");
  test::writeFile(root / "ArvelloImport" / "catalogue.db", "x");
  fs::path dir = resolveDataDir(root.path());
  EXPECT_EQ(dir, root / "OzmirImport");
  EXPECT_TRUE(fs::exists(dir / "catalogue.db"));
  EXPECT_FALSE(fs::exists(root / "ArvelloImport"));
}

// When both exist the current folder wins, and the two are neither merged nor is the older one
// removed.
TEST(ResolveDataDir, BothPresentLeavesLegacyAlone) {
  TempDir root;
  fs::create_directories(root / "ArvelloImport");
  fs::create_directories(root / "OzmirImport");
  EXPECT_EQ(resolveDataDir(root.path()), root / "OzmirImport");
  EXPECT_TRUE(fs::exists(root / "ArvelloImport"));
}

TEST(ResolveDataDir, LegacyKeptUnderOldNameWhenRenameFails) {
#ifdef _WIN32
  GTEST_SKIP() << "a dangling link needs the symbolic-link privilege on Windows";
#endif
  TempDir root;
  fs::create_directories(root / "ArvelloImport");
  // A dangling link: the current folder "does not exist", yet a directory
  // cannot be renamed over it.
  fs::create_symlink(root / "nowhere", root / "OzmirImport");
  // The result is the folder that holds the data, even under its old name, and not a path that
  // could not be set up.
  EXPECT_EQ(resolveDataDir(root.path()), root / "ArvelloImport");
  EXPECT_TRUE(fs::is_directory(root / "ArvelloImport"));
}

TEST(DataRoot, AppDataThenXdgThenHome) {
  // HOME stays set for the whole test as the last choice, while each block below sets the other
  // two variables for itself.
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv a("APPDATA", "/appdata");
    ScopedEnv x("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot(), fs::path("/appdata"));
  }
#ifdef _WIN32
  // Windows: without APPDATA, the known folder of roaming application data.
  {
    ScopedEnv a("APPDATA", nullptr);
    ScopedEnv x("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot().filename(), fs::path("Roaming"));
  }
#else
  {
    ScopedEnv a("APPDATA", nullptr);
    ScopedEnv x("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot(), fs::path("/xdg"));
  }
  {
    // An empty APPDATA counts as unset. With no XDG_DATA_HOME either, the path is built from HOME
    // plus ".local/share".
    ScopedEnv a("APPDATA", "");
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(dataRoot(), fs::path("/home/someone/.local/share"));
  }
#endif
}

TEST(BaseDir, ResolvedOnceEvenIfEnvironmentChanges) {
  TempDir a, b;
  // An earlier test in the same process may already have fixed the path, so it is forgotten first.
  resetBaseDirForTesting();
  {
    ScopedEnv env("APPDATA", a.path().c_str());
    EXPECT_EQ(BaseDir(), a / "OzmirImport");
  }
  ScopedEnv env("APPDATA", b.path().c_str());
  // APPDATA now names b, yet the answer stays under a, because the first call decided it.
  EXPECT_EQ(BaseDir(), a / "OzmirImport");
  // Keeps later tests from being handed a path inside this test's temporary directory.
  resetBaseDirForTesting();
}

}  // namespace
}  // namespace ozmir::core
