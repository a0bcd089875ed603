// Local imports end to end with the real rclone through the shim, into a
// storage folder standing for the platform: a whole import, an import
// killed midway and resumed, and a root whose destination refuses writes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "app/backend.h"
#include "catalogue_fixture.h"
#include "core/text.h"
#include "rclone/rclone.h"
#include "sources/local_prep_result.h"
#include "status/service.h"
#include "transfer/catalogue_records.h"
#include "transfer/progress.h"
#include "transfer/unified_progress.h"

namespace ozmir {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs whole local imports from a source folder into a storage folder, with the real rclone and a
// catalogue that records the state of each file and folder. A test writes a tree, calls
// PrepareLocalTransfer to fill the catalogue, then copies with CopyLocalToArvello or resumes with
// CopyQueuedFiles. The results are checked on both sides: the bytes in storage and the statuses in
// the catalogue. SetUp links the two ends by giving the same root id to the folder map and the
// rclone configuration.
struct LocalImport : ::testing::Test {
  // The members are built in this order and destroyed in reverse: the service uses the catalogue,
  // the paths use dir, and the backend uses nearly all of them and so comes last.
  test::Catalogue cat;
  status::Service svc{cat.repo};
  test::TempDir dir;
  fs::path source = dir / "source";
  fs::path storage = dir / "storage";
  fs::path mapFile = dir / "folders.json";
  // Must name the same file as mapFile, which SetUp writes.
  test::ScopedEnv map{"OZ_SHIM_FOLDER_MAP", (dir / "folders.json").c_str()};
  test::ScopedEnv baseDir{"APPDATA", (dir / "appdata").c_str()};
  rclone::Rclone rc{OZ_SHIM_PATH, dir / "rclone.conf"};
  app::Backend b{rc, cat.repo, svc, core::settings(), dir / "appdata"};

  void SetUp() override {
    fs::create_directories(dir / "appdata");
    fs::create_directories(source);
    fs::create_directories(storage);
    // Id 17 leads to the storage folder; it must match the root in rclone.conf below.
    test::writeFile(mapFile, "{\"17\": \"" + storage.string() + "\"}");
    test::writeFile(dir / "rclone.conf", "[arvello]\ntype = arvello\nbase_url = https://127.0.0.1\ntoken = {}\nroot = 17\n");
    b.importer.destinationProbeLimit = 20s;
  }

  void file(const fs::path& rel, const std::string& content) {
    fs::create_directories((source / rel).parent_path());
    test::writeFile(source / rel, content);
  }

  // Names with blanks, quotes, %, #, non-ASCII letters; empty files and
  // folders; a long path. (The platform refuses ? " : * < > | \ itself.)
  std::vector<std::string> awkwardTree(const std::string& root, int files) {
    std::vector<std::string> names{"plain.txt", "with blank.txt", "l'apostrophe.md", "100% sure.txt",
                                   "#hash #tag.txt", "Été ünïcödé.txt", "empty.bin"};
    // Three levels of 60 characters make a relative path of 182 characters before the file name.
    std::string longDir = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c');
    for (int i = 0; i < files; i++) {
      // The files are spread over the root, numbered sub-folders and the long path. For i = 4 the
      // result is "Sous dossier 4/4 #hash #tag.txt"; for i = 6 it is "6 empty.bin" in the root,
      // with no content. The leading number keeps the names distinct.
      std::string sub = i % 3 == 0 ? "" : (i % 3 == 1 ? "Sous dossier " + std::to_string(i % 7) + "/" : longDir + "/");
      std::string name = std::to_string(i) + " " + names[i % names.size()];
      file(fs::path(root) / (sub + name), name.ends_with("empty.bin") ? "" : "content of " + name);
    }
    // Folders without files are imported too, so the tree holds a nested pair of them.
    fs::create_directories(source / root / "vide" / "encore vide");
    return {(source / root).string()};
  }

  // The argument is a table name, with a WHERE clause if needed.
  int64_t count(const std::string& where) { return cat.count("SELECT COUNT(*) FROM " + where); }

  // Every file of the source is in `dest` with the same bytes.
  void expectSameTree(const fs::path& src, const fs::path& dest) {
    size_t n = 0;
    // Only the source is walked, so extra entries in the destination go unnoticed.
    for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
      fs::path rel = fs::relative(it->path(), src);
      ASSERT_TRUE(fs::exists(dest / rel)) << rel;
      if (it->is_regular_file()) {
        ASSERT_EQ(test::readFile(dest / rel), test::readFile(it->path())) << rel;
        n++;
      }
    }
    // An empty source would otherwise pass without a single comparison.
    EXPECT_GT(n, 0u);
  }
};

TEST_F(LocalImport, ImportsATreeAndAccountsForEveryFileAndFolder) {
  auto paths = awkwardTree("Projets été", 300);
  auto prep = b.sources.PrepareLocalTransfer(Cancel::none(), paths);
  ASSERT_TRUE(prep) << prep.error().message();
  const int64_t pid = prep->providerID;
  EXPECT_EQ(prep->totalFiles, 300);

  // Clears the counters before the poller starts, so it sees only this import.
  b.engine.ResetTransferProgress();
  std::atomic<bool> done{false};
  std::set<int64_t> seenSuccessful;
  std::thread poller([&] {
    while (!done) {
      // Collects the distinct success counts seen before completion; the set needs no lock because
      // it is read only after the join.
      if (auto p = b.engine.GetUnifiedProgress(pid); p && !p->IsComplete) seenSuccessful.insert(p->Successful);
      std::this_thread::sleep_for(2ms);
    }
  });
  auto st = b.importer.CopyLocalToArvello(Cancel::none(), paths, "arvello");
  // The poller is stopped and joined before any assertion can leave the test, since destroying a
  // joinable thread ends the whole program.
  done = true;
  poller.join();
  ASSERT_TRUE(st) << st.error().message();

  expectSameTree(source / "Projets été", storage / "Projets été");
  EXPECT_TRUE(fs::is_directory(storage / "Projets été" / "vide" / "encore vide"));
  EXPECT_EQ(count("files WHERE status <> 'copied'"), 0);
  EXPECT_EQ(count("folders WHERE status <> 'created'"), 0);
  // At least two different counts mean that the progress moved during the copy and did not just
  // jump at its end.
  EXPECT_GE(seenSuccessful.size(), 2u) << "the progress never moved while the copy ran";

  auto after = b.engine.GetUnifiedProgress(pid);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->IsComplete);
  EXPECT_EQ(after->Phase, "completed");
  EXPECT_EQ(after->ProgressPercent, 100);
  EXPECT_EQ(after->Failed, 0);

  auto csv = b.upkeep.ReportRowsJson(Cancel::none(), pid, {});
  ASSERT_TRUE(csv);
  const auto rows = nlohmann::json::parse(csv->joined());
  // The report has one row for each element, and folders count as elements, so this is more than
  // the 300 files.
  EXPECT_EQ(static_cast<int64_t>(rows.size()), prep->totalElements);
  std::set<std::string> csvPaths;
  for (const auto& r : rows) csvPaths.insert(r["path"].get<std::string>());
  EXPECT_TRUE(csvPaths.contains("Projets été/0 plain.txt"));
  EXPECT_TRUE(csvPaths.contains("Projets été/vide/encore vide"));
}

TEST_F(LocalImport, AKilledImportIsCompletedFromTheCatalogue) {
  // 1500 files leave plenty to copy when the kill comes at about 100.
  auto paths = awkwardTree("Gros", 1500);
  auto prep = b.sources.PrepareLocalTransfer(Cancel::none(), paths);
  ASSERT_TRUE(prep) << prep.error().message();
  const int64_t pid = prep->providerID;

  b.engine.ResetTransferProgress();
  std::atomic<bool> done{false};
  // The wait also ends when done is set, so a copy that stops early cannot leave this thread
  // looping and block the join.
  std::thread killer([&] {
    while (!done && b.engine.progress().snapshot().copiedFiles < 100) std::this_thread::sleep_for(1ms);
    rc.runner().killAll(rclone::ProcessRole::Work);  // as a crash would leave it
  });
  auto st = b.importer.CopyLocalToArvello(Cancel::none(), paths, "arvello");
  done = true;
  killer.join();
  ASSERT_FALSE(st) << "the copy ended before it could be killed";
  EXPECT_NE(st.error().message().find("rclone copy failed for"), std::string::npos);

  // Only what rclone confirmed is copied; the rest is left for the resume.
  const int64_t copied = count("files WHERE status = 'copied'");
  // Files that were not confirmed stay 'seen' and none become 'failed': being killed says nothing
  // against a file, and the resume must pick it up.
  EXPECT_GT(count("files WHERE status = 'seen'"), 0);
  EXPECT_EQ(count("files WHERE status = 'failed'"), 0);
  // The catalogue may lag behind the storage but must not run ahead of it: a file marked copied
  // without being there would be skipped by the resume.
  ASSERT_TRUE(cat.db->query("SELECT folder_remote, name FROM files WHERE status = 'copied'", [&](const catalogue::Row& r) {
    std::string folder = r.get<std::string>(0).value_or(""), name = r.get<std::string>(1).value_or("");
    EXPECT_TRUE(fs::exists(storage / folder / name)) << folder << "/" << name;
  }));
  EXPECT_GT(copied, 0);

  // The resume gets the provider id and not the paths; what is left comes from the catalogue.
  auto resumed = b.importer.CopyQueuedFiles(Cancel::none(), pid, "arvello", 0);
  ASSERT_TRUE(resumed) << resumed.error().message();
  expectSameTree(source / "Gros", storage / "Gros");
  EXPECT_EQ(count("files WHERE status <> 'copied'"), 0);
  EXPECT_EQ(count("folders WHERE status <> 'created'"), 0);
  auto p = b.engine.GetUnifiedProgress(pid);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->IsComplete);
}

TEST_F(LocalImport, AFailingRootLeavesItsFilesForTheResumeAndTheLaterRootsRun) {
  std::vector<std::string> paths;
  for (const char* root : {"A", "B", "C"}) {
    // Each root holds two folders, such as B and B/sub, and five files.
    for (int i = 0; i < 5; i++) file(fs::path(root) / "sub" / (std::to_string(i) + ".txt"), root + std::to_string(i));
    paths.push_back((source / root).string());
  }
  auto prep = b.sources.PrepareLocalTransfer(Cancel::none(), paths);
  ASSERT_TRUE(prep) << prep.error().message();
  const int64_t pid = prep->providerID;
  // The platform folder B cannot be written: a file stands where it goes.
  test::writeFile(storage / "B", "in the way");

  b.engine.ResetTransferProgress();
  auto st = b.importer.CopyLocalToArvello(Cancel::none(), paths, "arvello");
  ASSERT_FALSE(st);
  // Seven are the five files of B and its two folders; A and C are complete.
  EXPECT_TRUE(st.error().message().starts_with("the import did not finish: 7 element(s) are not on the platform yet"))
      << st.error().message();
  EXPECT_NE(st.error().message().find("rclone copy failed for " + (source / "B").string()), std::string::npos);
  EXPECT_EQ(count("files WHERE folder_remote LIKE 'A/%' AND status = 'copied'"), 5);
  EXPECT_EQ(count("files WHERE folder_remote LIKE 'B/%' AND status = 'seen'"), 5);
  EXPECT_EQ(count("folders WHERE path LIKE 'B%' AND status = 'pending'"), 2);
  // C comes after the failing root, so its five copied files show that the import went on.
  EXPECT_EQ(count("files WHERE folder_remote LIKE 'C/%' AND status = 'copied'"), 5);
  expectSameTree(source / "C", storage / "C");

  // With the obstacle gone, the resume alone must complete B.
  fs::remove(storage / "B");
  auto resumed = b.importer.CopyQueuedFiles(Cancel::none(), pid, "arvello", 0);
  ASSERT_TRUE(resumed) << resumed.error().message();
  for (const char* root : {"A", "B", "C"}) expectSameTree(source / root, storage / root);
  EXPECT_EQ(count("files WHERE status <> 'copied'"), 0);
}

TEST_F(LocalImport, AResumeGoesOnPastAFolderWithoutItsLocalRoot) {
  std::vector<std::string> paths;
  for (const char* root : {"A", "B", "C"}) {
    for (int i = 0; i < 3; i++) file(fs::path(root) / (std::to_string(i) + ".txt"), root);
    paths.push_back((source / root).string());
  }
  auto prep = b.sources.PrepareLocalTransfer(Cancel::none(), paths);
  ASSERT_TRUE(prep) << prep.error().message();
  // Without this row the resume cannot tell where the files of B lie on the local disk.
  ASSERT_TRUE(cat.db->exec("DELETE FROM local_roots WHERE root_name = 'B'"));

  // Nothing was copied before, so this call does all the work from the prepared catalogue.
  auto resumed = b.importer.CopyQueuedFiles(Cancel::none(), prep->providerID, "arvello", 0);
  ASSERT_FALSE(resumed);
  // Four are the three files of B and the folder itself. The cause is added in brackets.
  EXPECT_EQ(resumed.error().message(),
            "the import did not finish: 4 element(s) are not on the platform yet; resume it to copy them (cannot "
            "resume local transfer: missing local root mapping for \"B\")");
  expectSameTree(source / "A", storage / "A");
  EXPECT_FALSE(fs::exists(storage / "B"));
  expectSameTree(source / "C", storage / "C");
  // The files of B stay 'seen', so a later resume can still take them.
  EXPECT_EQ(count("files WHERE status = 'seen'"), 3);
}

TEST_F(LocalImport, ARefusedNameFailsOnlyItsFileAndTheImportIsComplete) {
  file("R/docs/ok.txt", "ok");
  file("R/docs/deep/also ok.txt", "fine");
  // The colon is what the platform refuses; the other names are fine.
  file("R/other/bad: name.txt", "refused by the platform");
  fs::create_directories(source / "R" / "empty");
  const std::vector<std::string> paths{(source / "R").string()};
  auto prep = b.sources.PrepareLocalTransfer(Cancel::none(), paths);
  ASSERT_TRUE(prep) << prep.error().message();

  b.engine.ResetTransferProgress();
  // rclone ends with an error for the refusal; what the platform holds is
  // read back, and nothing is left to import.
  auto st = b.importer.CopyLocalToArvello(Cancel::none(), paths, "arvello");
  // A refused file is settled as failed and does not count as left over, so the import succeeds.
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(count("files WHERE status = 'copied'"), 2);
  EXPECT_EQ(count("files WHERE status = 'failed' AND name = 'bad: name.txt'"), 1);
  // R, R/docs, R/docs/deep, R/other and R/empty. R/other is created although its only file was
  // refused.
  EXPECT_EQ(count("folders WHERE status = 'created'"), 5);
  EXPECT_TRUE(fs::is_directory(storage / "R" / "empty"));
}

// A full wipe runs in the background on the catalogue that start-up owns;
// the shut-down waits for it, so it never works on what is gone, and none
// starts afterwards.
TEST_F(LocalImport, AFullWipeIsAwaitedAtShutDown) {
  // One file is enough to make the count of 0 below prove that the wipe ran.
  cat.addFile(cat.addProvider(), "A", "a.txt");
  ASSERT_TRUE(b.upkeep.WipeAllCatalogues());
  // Must return only when the wipe has ended; the count is read right after it without further
  // waiting.
  b.upkeep.StopBackgroundWork();
  EXPECT_EQ(count("files"), 0);
  b.sources.waitForWipeDone();  // returns at once: the wipe has ended
  auto late = b.upkeep.WipeAllCatalogues();
  // A wipe asked for after the shut-down must be refused with an error, not started or silently
  // dropped.
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "the program is shutting down");
}

}  // namespace
}  // namespace ozmir
