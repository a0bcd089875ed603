// What a resume hands rclone for one chosen folder: the unsent files as a
// raw list, the folders no file brings along as filter rules, and a fallback
// for names neither list can carry.
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "status/service.h"
#include "support/temp_dir.h"
#include "transfer/resume_selection.h"

namespace ozmir::transfer {
namespace {

// The leading slash ties a pattern to the top of the copied folder, so "/plain/folder" does not
// match deeper down. Spaces at either end belong to the name and are kept.
TEST(ResumeSelection, FilterPatternsEscapeGlobCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain/folder", "/plain/folder"},
      {"we*rd [1]/{x}", "/we\\*rd \\[1\\]/\\{x\\}"},
      {"q?\\", "/q\\?\\\\"},
      {" lead/trail ", "/ lead/trail "},
  };
  for (const auto& c : cases) EXPECT_EQ(filterPatternOf(c.in), c.out) << c.in;
}

TEST(ResumeSelection, DeepestFoldersCoverTheRest) {
  // "a/b/c" brings "a" and "a/b" along, but "a/bc" is no child of "a/b" and needs its own entry.
  EXPECT_EQ(deepestFolders({"a", "a/b", "a/b/c", "a/bc", "d", "a b"}),
            (std::vector<std::string>{"a b", "a/b/c", "a/bc", "d"}));
  EXPECT_EQ(deepestFolders({}), std::vector<std::string>{});
}

// Catalogue is a base class, so its repo exists before svc is built on it.
struct Selection : ::testing::Test, test::Catalogue {
  status::Service svc{repo};
  int64_t pid = addProvider("Local Computer", "local", "");
  test::TempDir dir;

  // A failed call is reported here and gives an empty selection, so the test can go on.
  ResumeSelection select(const std::string& root) {
    auto sel = writeResumeSelection(svc, Cancel::none(), pid, root, dir.path(), "t");
    EXPECT_TRUE(sel) << sel.error().message();
    return sel ? *sel : ResumeSelection{};
  }
};

// Files already copied or failed are left out, as is the other root. "half" and "half/deep" come
// along with their file, and "empty/a/b" brings its two parents, which leaves two folder rules.
TEST_F(Selection, ListsUnsentFilesAndOnlyTheFoldersNoFileCreates) {
  addFolder(pid, "Root");
  addFolder(pid, "Root/done", "created", "Root");
  addFolder(pid, "Root/half", "pending", "Root");
  addFolder(pid, "Root/half/deep", "pending", "Root/half");
  addFolder(pid, "Root/empty", "pending", "Root");
  addFolder(pid, "Root/empty/a", "pending", "Root/empty");
  addFolder(pid, "Root/empty/a/b", "pending", "Root/empty/a");
  addFolder(pid, "Root/odd [x]", "pending", "Root");
  addFolder(pid, "Other", "pending");
  addFile(pid, "Root", "top.txt");
  addFile(pid, "Root/done", "sent.txt", "copied");
  addFile(pid, "Root/half/deep", "#not a comment.txt");
  addFile(pid, "Root/half/deep", "failed.txt", "failed");
  addFile(pid, "Other", "elsewhere.txt");

  ResumeSelection sel = select("Root");
  EXPECT_FALSE(sel.wholeFolder);
  EXPECT_FALSE(sel.makeRoot);
  EXPECT_EQ(sel.files, 2);
  EXPECT_EQ(test::readFile(sel.fileList), "top.txt\nhalf/deep/#not a comment.txt\n");
  EXPECT_EQ(sel.folders, 2);
  // rclone takes the first rule that matches, so "- **" must come last or it would shut out the
  // folders.
  EXPECT_EQ(test::readFile(sel.folderRules), "+ /empty/a/b/**\n+ /odd \\[x\\]/**\n- **\n");
}

TEST_F(Selection, AnEmptyChosenFolderIsMadeAndALineBreakFallsBackToTheWholeFolder) {
  addFolder(pid, "Empty");
  ResumeSelection empty = select("Empty");
  EXPECT_TRUE(empty.makeRoot);
  EXPECT_TRUE(empty.fileList.empty());
  EXPECT_TRUE(empty.folderRules.empty());

  addFolder(pid, "Odd");
  // The list has one name per line, so this name would read as two files.
  addFile(pid, "Odd", "two\nlines.txt");
  EXPECT_TRUE(select("Odd").wholeFolder);
}

}  // namespace
}  // namespace ozmir::transfer
