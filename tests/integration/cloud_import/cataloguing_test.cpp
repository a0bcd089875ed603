// Browsing, counting and cataloguing a cloud source with the real rclone.
#include "cloud_fixture.h"
#include "core/logger.h"
#include "sources/cataloging_status.h"

namespace ozmir {
namespace {
using test::CloudImport;

// Lays out five files and one empty folder in the source, then browses, counts and indexes them
// through b->sources and compares the answers with the rows written to SQLite. Browsing and
// counting work on the remote alone, while indexing also fills the files and folders tables and
// the status that the tests read back. A selection is written whole or not at all, and a mark kept
// for the provider blocks a resume until a later selection succeeds.
struct Cataloguing : CloudImport {
  void SetUp() override {
    CloudImport::SetUp();
    addFile("Projects/a.txt", "hello");
    addFile("Projects/Sub/b.txt");
    addFile("Projects/Sub/Deep/c.txt");
    addFile("Other/d.txt");
    addFile("top.txt");
    // A folder without files appears in no file path, so only this one shows that folders are
    // listed and recorded for themselves.
    std::filesystem::create_directories(source / "Projects" / "Empty");
  }
};

TEST_F(Cataloguing, BrowsesAndCounts) {
  // The slashes around the folder are dropped: "/Projects/" gives back "Projects/Sub", a path
  // relative to the root of the remote.
  auto shallow = b->sources.ListRemoteFolderShallow(Cancel::none(), "gdrive", "/Projects/");
  ASSERT_TRUE(shallow) << shallow.error().message();
  std::vector<std::string> paths;
  for (const auto& i : *shallow) paths.push_back(i.Path);
  // Only the copied paths are sorted, since the order of the listing is not part of the check.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Projects/Empty", "Projects/Sub"}));
  EXPECT_TRUE((*shallow)[0].IsDir);

  auto top = b->sources.ListRemoteFolderShallow(Cancel::none(), "gdrive", "");
  ASSERT_TRUE(top);
  // The file top.txt is also at this level, but the shallow listing gives folders only.
  EXPECT_EQ(top->size(), 2u);  // Other, Projects

  ASSERT_TRUE(b->sources.SetSourceRoots(Cancel::none(), "gdrive", {"Projects", "Other"}));
  EXPECT_EQ(b->sources.GetSourceCount(), 4);
  EXPECT_EQ(b->sources.GetSourceFolderCount(), 0);
  b->sources.ResetSourceCount();
  EXPECT_EQ(b->sources.GetSourceCount(), 0);

  auto missing = b->sources.SetSourceRoots(Cancel::none(), "gdrive", {"Nowhere"});
  ASSERT_FALSE(missing);
  // Only the start is compared, because what follows is the text of rclone itself.
  EXPECT_TRUE(missing.error().message().starts_with("counting \"Nowhere\": lsjson failed for \"gdrive:Nowhere\""))
      << missing.error().message();
  // A name starting with dashes would be read by rclone as an option, so it has to be refused as a
  // source name.
  auto bad = b->sources.ListRemoteFolderShallow(Cancel::none(), "--config", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "\"--config\" is not a connected cloud source");
}

TEST_F(Cataloguing, ChosenFoldersWithHashesAndANestedChoice) {
  catalogue({"Projects", "Projects/Sub"});
  auto files = fileStatuses();
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"Projects/a.txt", "seen"},
                                                       {"Projects/Sub/b.txt", "seen"},
                                                       {"Projects/Sub/Deep/c.txt", "seen"}}));
  auto md5 = db->queryRow<std::string>("SELECT md5 FROM files WHERE name = 'a.txt'");
  ASSERT_TRUE(md5);
  EXPECT_EQ(*md5, "5d41402abc4b2a76b9719d911017c592");  // md5("hello")
  auto sha1 = db->queryRow<std::string>("SELECT sha1 FROM files WHERE name = 'a.txt'");
  EXPECT_EQ(*sha1, "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  auto folders = db->queryRow<int64_t>("SELECT COUNT(*) FROM folders WHERE provider_id = ?", providerId);
  EXPECT_EQ(*folders, 3);  // Empty, Sub, Sub/Deep: the chosen folder itself has none
  // parent_remote holds the whole path of the parent from the root of the remote, not just its
  // last name.
  auto parent = db->queryRow<std::string>("SELECT parent_remote FROM folders WHERE path = 'Projects/Sub/Deep'");
  EXPECT_EQ(*parent, "Projects/Sub");

  auto st = b->sources.GetCatalogingStatus();
  EXPECT_TRUE(st.ready);
  EXPECT_EQ(st.processedRoots, 2);
  EXPECT_EQ(st.totalRoots, 2);
  EXPECT_EQ(st.totalFiles, 5);  // b and c counted in both listings, catalogued once
}

TEST_F(Cataloguing, TheWholeRemote) {
  catalogue({""});
  auto files = fileStatuses();
  EXPECT_EQ(files.size(), 5u);
  // Files at the top have the folder ".", so the key built by fileStatuses() is "." + "/" +
  // "top.txt".
  EXPECT_EQ(files["./top.txt"], "seen");
  auto parent = db->queryRow<std::string>("SELECT parent_remote FROM folders WHERE path = 'Other'");
  ASSERT_TRUE(parent);
  EXPECT_EQ(*parent, ".");
}

TEST_F(Cataloguing, AFolderThatCannotBeListedFailsTheWholeSelection) {
  // A first complete selection gives the catalogue a row that the failed selection below must
  // leave alone.
  catalogue({"Other"});
  ASSERT_EQ(fileStatuses().size(), 1u);
  log::Capture cap;
  // Projects can be listed and Gone cannot, so the absence of Projects files afterwards shows that
  // one bad folder holds back the good ones.
  auto st = b->sources.IndexChosenFolders(Cancel::none(), {"Gone", "Projects"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "could not list 1 of the chosen folders: \"Gone\"");
  EXPECT_TRUE(cap.contains("[catalogue] \u2716 wait \"gdrive:Gone\""));
  // Nothing of the selection is written, and the provider is known not to
  // be resumable until a selection is written whole.
  EXPECT_EQ(fileStatuses(), (std::map<std::string, std::string>{{"Other/d.txt", "seen"}}));
  auto unfinished = repo->CataloguingUnfinished(Cancel::none(), providerId);
  ASSERT_TRUE(unfinished);
  EXPECT_TRUE(*unfinished);
  // The resume is refused because of the mark, although Other/d.txt is still waiting to be sent.
  auto resumed = b->importer.CopyQueuedFiles(Cancel::none(), providerId, "arvello", 0);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().message(),
            "the cataloguing of the chosen folders did not finish: choose the folders again");

  // The mark belongs to the provider, not to the folder that failed: a complete selection without
  // Gone clears it.
  catalogue({"Projects"});
  unfinished = repo->CataloguingUnfinished(Cancel::none(), providerId);
  ASSERT_TRUE(unfinished);
  EXPECT_FALSE(*unfinished);

  // No provider of the current kind: nothing is listed.
  b->sources.setCurrentRemote("box");
  EXPECT_FALSE(b->sources.IndexChosenFolders(Cancel::none(), {"Other"}));
}

}  // namespace
}  // namespace ozmir
