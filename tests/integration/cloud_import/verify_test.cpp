// A cloud import checked afterwards with rclone's check against the
// platform copy.
#include "cloud_fixture.h"

namespace ozmir {
namespace {
using test::CloudImport;

// The checks share one copy and one storage folder, and no change is undone between them: the edit
// made to b.txt for the third check is still counted in the fourth.
TEST_F(CloudImport, VerificationReportsAnIntactCopyAndAFileChangedOnThePlatform) {
  addFile("Projects/a.txt", "alpha");
  addFile("Projects/Sub/b.txt", "beta");
  addFile("Projects/Sub/c.txt", "gamma");
  catalogue({"Projects"});
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {"Projects"}, "arvello", 0));

  auto intact = b->importer.VerifyCopy(Cancel::none(), "gdrive:Projects", "arvello:Projects", false);
  ASSERT_TRUE(intact) << intact.error().message();
  EXPECT_EQ(intact->Checked, 3);
  EXPECT_EQ(intact->Matches, 3);
  EXPECT_EQ(intact->Mismatch + intact->Missing, 0);
  EXPECT_TRUE(intact->Differences.empty());

  // What else the destination holds is not this import's to check.
  test::writeFile(storage / "Projects" / "added later.txt", "not from the source");
  auto oneWay = b->importer.VerifyCopy(Cancel::none(), "gdrive:Projects", "arvello:Projects", false);
  ASSERT_TRUE(oneWay);
  EXPECT_TRUE(oneWay->Differences.empty());

  // Someone changes a file on the platform afterwards.
  test::writeFile(storage / "Projects" / "Sub" / "b.txt", "beta, edited on the platform");
  auto changed = b->importer.VerifyCopy(Cancel::none(), "gdrive:Projects", "arvello:Projects", false);
  ASSERT_TRUE(changed) << changed.error().message();
  // The destination now holds four files, yet only the three from the source are counted. The
  // edited b.txt moves from one count to the other: 3 checked = 2 matching + 1 differing.
  EXPECT_EQ(changed->Checked, 3);
  EXPECT_EQ(changed->Matches, 2);
  EXPECT_EQ(changed->Mismatch, 1);
  ASSERT_EQ(changed->Differences.size(), 1u);
  EXPECT_EQ(changed->Differences[0].Path, "Projects/Sub/b.txt");
  // "beta" has 4 bytes and the edited text 28, so the size alone tells them apart.
  EXPECT_EQ(changed->Differences[0].Reason, "sizes differ");
  auto files = fileStatuses();
  // The check also writes to the catalogue: the differing file goes from copied to failed with the
  // reason as its error, while a matching file keeps its status.
  EXPECT_EQ(files["Projects/Sub/b.txt"], "failed");
  EXPECT_EQ(errorOf("Projects/Sub", "b.txt"), "sizes differ");
  EXPECT_EQ(files["Projects/a.txt"], "copied");

  // A file gone from the platform is reported missing.
  std::filesystem::remove(storage / "Projects" / "a.txt");
  auto missing = b->importer.VerifyCopy(Cancel::none(), "gdrive:Projects", "arvello:Projects", false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Missing, 1);
  ASSERT_EQ(missing->Differences.size(), 2u);  // and b.txt, still different
  // The order of the differences is not relied on, so the entry is looked up by its path.
  auto gone = std::find_if(missing->Differences.begin(), missing->Differences.end(),
                           [](const auto& d) { return d.Path == "Projects/a.txt"; });
  ASSERT_NE(gone, missing->Differences.end());
  EXPECT_TRUE(gone->Reason.starts_with("file not in ")) << gone->Reason;

  auto bad = b->importer.VerifyCopy(Cancel::none(), "Projects", "arvello:Projects", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "src \"Projects\" must be remote:path");
  // Both sides have the remote:path form here, and the call must still fail.
  EXPECT_FALSE(b->importer.VerifyCopy(Cancel::none(), "dropbox:x", "arvello:x", false));
}

TEST_F(CloudImport, AVerificationTheCatalogueCannotRecordDoesNotEndAsComplete) {
  addFile("Projects/a.txt", "alpha");
  addFile("Projects/b.txt", "beta");
  catalogue({"Projects"});
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {"Projects"}, "arvello", 0));
  test::writeFile(storage / "Projects" / "b.txt", "beta, edited on the platform");
  // The trigger is created after the copy and refuses only updates that set the status to failed,
  // so it is the check's record of b.txt that is stopped. ABORT undoes that update, which leaves
  // the row as it was.
  ASSERT_TRUE(db->execScript("CREATE TRIGGER refuse BEFORE UPDATE ON files WHEN NEW.status = 'failed' "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));

  auto checked = b->importer.VerifyCopy(Cancel::none(), "gdrive:Projects", "arvello:Projects", false);
  // A result that cannot be recorded does not fail the call: the counts are still returned, and
  // the problem is carried in the Error field.
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->Matches, 1);
  EXPECT_EQ(checked->Mismatch, 1);
  EXPECT_EQ(checked->Error, "1 result(s) of the check could not be written to the catalogue: disk full");
  // The catalogue still calls the differing file copied: only the error says otherwise.
  EXPECT_EQ(fileStatuses()["Projects/b.txt"], "copied");
}

}  // namespace
}  // namespace ozmir
