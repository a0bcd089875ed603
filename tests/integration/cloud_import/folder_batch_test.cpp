// Cloud folders copied into the platform in parallel, the catalogue settled
// afterwards, and the resume of what did not arrive.
#include "cloud_fixture.h"
#include "core/logger.h"

namespace ozmir {
namespace {
using test::CloudImport;
namespace fs = std::filesystem;

TEST_F(CloudImport, OneOfThreeRootsFailsThenTheResumeCompletes) {
  addFile("A/a1.txt");
  addFile("A/in/a2.txt");
  addFile("B/sub/b1.txt");
  addFile("B/sub/deep/b2.txt");
  addFile("C/c1.txt");
  addFile("C/bad:name.txt");
  catalogue({"A", "B", "C"});
  // B goes away between cataloguing and copying: its run fails before it
  // reports any file.
  fs::rename(source / "B", dir / "B-away");

  log::Capture cap;
  auto st = b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {"A", "B", "C"}, "arvello", 0);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(cap.contains("[CopyFoldersConcurrently] \u26a0\ufe0f 2 out of 3 folders failed"));

  auto files = fileStatuses();
  EXPECT_EQ(files["A/a1.txt"], "copied");
  EXPECT_EQ(files["A/in/a2.txt"], "copied");
  // The failed run reached none of B's files: they stay unsent.
  EXPECT_EQ(files["B/sub/b1.txt"], "seen");
  EXPECT_EQ(files["B/sub/deep/b2.txt"], "seen");
  EXPECT_EQ(files["C/c1.txt"], "copied");
  EXPECT_EQ(files["C/bad:name.txt"], "failed");
  EXPECT_NE(errorOf("C", "bad:name.txt").find("invalid name \"bad:name.txt\""), std::string::npos);
  EXPECT_TRUE(fs::exists(storage / "A" / "in" / "a2.txt"));
  EXPECT_TRUE(fs::exists(storage / "C" / "c1.txt"));
  EXPECT_FALSE(fs::exists(storage / "C" / "bad:name.txt"));

  // B is back; the resume copies what is still unsent, into B's place.
  fs::rename(dir / "B-away", source / "B");
  ASSERT_TRUE(b->importer.CopyQueuedFiles(Cancel::none(), providerId, "arvello", 0));
  files = fileStatuses();
  EXPECT_EQ(files["B/sub/b1.txt"], "copied");
  EXPECT_EQ(files["B/sub/deep/b2.txt"], "copied");
  EXPECT_EQ(files["C/bad:name.txt"], "failed");
  EXPECT_TRUE(fs::exists(storage / "B" / "sub" / "deep" / "b2.txt"));
  EXPECT_FALSE(fs::exists(storage / "sub"));

  // Nothing left: the resume runs no copy.
  log::Capture again;
  ASSERT_TRUE(b->importer.CopyQueuedFiles(Cancel::none(), providerId, "arvello", 0));
  EXPECT_FALSE(again.contains("[rclone] CMD:"));
}

TEST_F(CloudImport, ACopyWhoseResultsTheCatalogueRefusesEndsWithTheError) {
  addFile("Projects/a.txt");
  addFile("Projects/Sub/b.txt");
  catalogue({"Projects"});
  ASSERT_TRUE(db->execScript("CREATE TRIGGER refuse BEFORE UPDATE ON files "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  auto st = b->importer.CopyBetweenRemotes(Cancel::none(), providerId, "gdrive:Projects", "arvello:Projects");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "2 catalogue change(s) of the copy could not be written: disk full");
  // The files arrived, yet the catalogue does not know: they stay unsent.
  EXPECT_TRUE(fs::exists(storage / "Projects" / "Sub" / "b.txt"));
  EXPECT_EQ(fileStatuses()["Projects/a.txt"], "seen");
  EXPECT_EQ(fileStatuses()["Projects/Sub/b.txt"], "seen");
}

TEST_F(CloudImport, AllRootsFailing) {
  addFile("A/a.txt");
  catalogue({"A"});
  fs::rename(source / "A", dir / "A-away");
  auto st = b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {"A"}, "arvello", 0);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("all folder transfers failed: gdrive:A \u2192 arvello:A: "))
      << st.error().message();
  EXPECT_EQ(fileStatuses()["A/a.txt"], "seen");
  auto unknown = b->importer.CopyFoldersConcurrently(Cancel::none(), "icloud", {"A"}, "arvello", 0);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("unknown provider \"icloud\": ")) << unknown.error().message();
}

TEST_F(CloudImport, SameDestinationNamesRunOneAfterTheOther) {
  addFile("A/Docs/a.txt");
  addFile("B/Docs/b.txt");
  catalogue({"A/Docs", "B/Docs"});
  log::Capture cap;
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {"A/Docs", "B/Docs"}, "arvello", 0));
  EXPECT_TRUE(cap.contains("Duplicate destination name \"Docs\" detected; serializing folder copy jobs"));
  EXPECT_TRUE(fs::exists(storage / "Docs" / "a.txt"));
  EXPECT_TRUE(fs::exists(storage / "Docs" / "b.txt"));
  auto files = fileStatuses();
  EXPECT_EQ(files["A/Docs/a.txt"], "copied");
  EXPECT_EQ(files["B/Docs/b.txt"], "copied");
}

TEST_F(CloudImport, AnEmptyRootCopiesTheRootFoldersOfTheCatalogue) {
  addFile("X/x.txt");
  addFile("Y/deep/y.txt");
  addFile("loose.txt");
  catalogue({""});
  // Root folders as the catalogue defines them: folders without a parent.
  ASSERT_TRUE(db->exec("UPDATE folders SET parent_remote = '' WHERE parent_remote = '.'"));
  log::Capture cap;
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {""}, "arvello", 0));
  EXPECT_TRUE(cap.contains("[CopyFoldersConcurrently] Found 2 root folders: [X Y]"));
  EXPECT_TRUE(fs::exists(storage / "X" / "x.txt"));
  EXPECT_TRUE(fs::exists(storage / "Y" / "deep" / "y.txt"));
  auto files = fileStatuses();
  EXPECT_EQ(files["X/x.txt"], "copied");
  EXPECT_EQ(files["Y/deep/y.txt"], "copied");
  // A file at the top belongs to no root folder: not copied, so not marked.
  EXPECT_EQ(files["./loose.txt"], "seen");
  EXPECT_FALSE(fs::exists(storage / "loose.txt"));
  auto pending = db->queryRow<int64_t>("SELECT COUNT(*) FROM folders WHERE status = 'pending'");
  EXPECT_EQ(*pending, 0);

  ASSERT_TRUE(b->importer.CopyQueuedFiles(Cancel::none(), providerId, "arvello", 0));
  EXPECT_EQ(fileStatuses()["./loose.txt"], "copied");
  EXPECT_TRUE(fs::exists(storage / "loose.txt"));
}

TEST_F(CloudImport, AnEmptyRootOfAWholeRemoteCatalogueCopiesEverything) {
  addFile("X/x.txt");
  addFile("loose.txt");
  catalogue({""});  // top-level entries have the parent "."
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {""}, "arvello", 0));
  EXPECT_TRUE(fs::exists(storage / "X" / "x.txt"));
  EXPECT_TRUE(fs::exists(storage / "loose.txt"));
  for (const auto& [path, status] : fileStatuses()) EXPECT_EQ(status, "copied") << path;
}

}  // namespace
}  // namespace ozmir
