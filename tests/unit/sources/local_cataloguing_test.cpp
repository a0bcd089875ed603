// Local cataloguing into a real catalogue: records, paths, roots, bad input,
// what cannot be imported, the status the front-end polls, the wipe wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stop_token>
#include <thread>

#include "catalogue_fixture.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "rclone/rclone.h"
#include "sources/cataloging_status.h"
#include "sources/cataloguer.h"
#include "sources/file_uri.h"
#include "sources/local_prep_result.h"
#include "sources/local_walk.h"
#include "status/service.h"

namespace ozmir::sources {
namespace {
namespace fs = std::filesystem;

struct LocalCataloguing : ::testing::Test {
  test::Catalogue cat;
  status::Service svc{cat.repo};
  test::TempDir src;
  rclone::Rclone rc{"rclone", src / "rclone.conf"};
  Cataloguer cataloguer{rc, cat.repo, svc};

  void file(const std::string& rel, const std::string& content = "x") {
    fs::create_directories((src / rel).parent_path());
    test::writeFile(src / rel, content);
  }
  std::string path(const std::string& rel) { return core::pathToUtf8(src / rel); }
};

// Quotes and question marks are refused in Windows file names.
#ifdef _WIN32
const std::string kOddName = "l'x (q) #.txt";
#else
const std::string kOddName = "l'x \"q\" ?.txt";
#endif

TEST_F(LocalCataloguing, CataloguesEveryFolderAndFileWithItsPaths) {
  file("Projets/2024/a.txt", "hello");
  file("Projets/top.tar.gz", "");
  file("Projets/Été 100% #1/" + kOddName);
  fs::create_directories(src / "Projets/empty");
  fs::create_directories(src / "Vide");
  auto r = cataloguer.PrepareLocalTransfer(Cancel::none(), {path("Projets"), "  ", path("Vide")});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->totalFiles, 3);
  EXPECT_EQ(r->totalFolders, 5);  // Projets, 2024, Été..., empty, Vide
  EXPECT_EQ(r->totalElements, 8);
  EXPECT_EQ(cataloguer.GetSourceCount(), 3);

  const int64_t p = r->providerID;
  EXPECT_EQ(cat.fileStatus(p, "Projets/2024", "a.txt"), "seen");
  EXPECT_EQ(cat.fileStatus(p, "Projets/Été 100% #1", kOddName), "seen");
  auto parent = cat.db->queryRow<std::string>("SELECT parent_remote FROM folders WHERE path='Projets/2024'");
  EXPECT_EQ(parent.value_or("?"), "Projets");
  auto rootParent = cat.db->queryRow<std::string>("SELECT parent_remote FROM folders WHERE path='Projets'");
  EXPECT_EQ(rootParent.value_or("?"), "");
  auto gz = cat.db->queryRow<std::string, int64_t>("SELECT mime_type, size FROM files WHERE name='top.tar.gz'");
  ASSERT_TRUE(gz);
  EXPECT_EQ(std::get<0>(*gz), ".gz");
  EXPECT_EQ(std::get<1>(*gz), 0);
  EXPECT_EQ(cat.folderStatus(p, "Vide"), "pending");

  auto roots = cat.repo.ListLocalRoots(Cancel::none(), p);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  for (const auto& root : *roots) EXPECT_EQ(pathFromFileURI(root.RootURI).value_or(""), path(root.RootName));

  auto st = cataloguer.GetCatalogingStatus();
  EXPECT_EQ(st, (CatalogingStatus{.ready = true, .totalFiles = 3, .totalElements = 8, .processedRoots = 2,
                                  .totalRoots = 3}));
  EXPECT_EQ(cataloguer.GetCatalogingProgress(), std::make_tuple(true, int64_t{3}, int64_t{2}, int64_t{3}));
}

// Names outside ASCII in the chosen folder itself, below it, and in the
// catalogue's own folder: on Windows every step converts between UTF-8 and
// the system's wide paths, and one conversion through the ANSI code page
// loses them.
TEST_F(LocalCataloguing, NonAsciiNamesSurviveTheWalkTheCatalogueAndTheRootUri) {
  // A second catalogue, in a folder with such a name.
  fs::create_directories(src / "Base ü");
  auto db = test::mustOpen(src / "Base ü" / "catalogue.db");
  ASSERT_TRUE(db);
  catalogue::Repo repo{db};
  status::Service service{repo};
  Cataloguer local{rc, repo, service};

  file("Données 2024/日本語 Ω/ça été.txt", "abc");
  file("Données 2024/Ünïcödé.bin");
  auto r = local.PrepareLocalTransfer(Cancel::none(), {path("Données 2024")});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->totalFiles, 2);
  EXPECT_EQ(r->totalFolders, 2);

  auto size = db->queryRow<int64_t>("SELECT size FROM files WHERE folder_remote = ? AND name = ?",
                                    std::string("Données 2024/日本語 Ω"), std::string("ça été.txt"));
  ASSERT_TRUE(size) << size.error().message();
  EXPECT_EQ(*size, 3);

  auto roots = repo.ListLocalRoots(Cancel::none(), r->providerID);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ(roots->front().RootName, "Données 2024");
  EXPECT_NE(roots->front().RootURI.find("/Donn%C3%A9es%202024"), std::string::npos) << roots->front().RootURI;
  EXPECT_EQ(pathFromFileURI(roots->front().RootURI).value_or(""), path("Données 2024"));

  auto counted = local.CountLocalFiles(Cancel::none(), {path("Données 2024")});
  ASSERT_TRUE(counted) << counted.error().message();
  EXPECT_EQ(*counted, 2);
}

// A count walks the whole share: a caller that stops must not wait for it,
// and a count cut short must not pass for the total.
TEST_F(LocalCataloguing, ACancelledCountFailsAndKeepsTheEarlierTotals) {
  file("A/one.txt");
  file("A/B/two.txt");
  ASSERT_EQ(cataloguer.CountLocalFiles(Cancel::none(), {path("A")}).value_or(-1), 2);
  file("A/B/three.txt");

  std::stop_source stop;
  stop.request_stop();
  auto counted = cataloguer.CountLocalFiles(Cancel(stop.get_token()), {path("A")});
  ASSERT_FALSE(counted);
  EXPECT_TRUE(counted.error().is(ErrorKind::Cancelled)) << counted.error().message();
  EXPECT_EQ(cataloguer.sourceTotals().files, 2);
  EXPECT_EQ(cataloguer.sourceTotals().folders, 2);
}

TEST_F(LocalCataloguing, APreparationReplacesTheEarlierOne) {
  file("A/one.txt");
  file("A/two.txt");
  ASSERT_TRUE(cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A")}));
  fs::remove(src / "A/two.txt");
  auto r = cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A")});
  ASSERT_TRUE(r);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM files"), 1);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM local_roots"), 1);
}

TEST_F(LocalCataloguing, BadChosenPathsFailBeforeAnythingIsWritten) {
  file("A/one.txt");
  ASSERT_TRUE(cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A")}));
  file("plain.txt");
  struct Case {
    std::string path, message;
  };
  file("elsewhere/A/other.txt");
  for (const Case& c : {Case{path("missing"), "local folder " + quote(path("missing")) + " does not exist"},
                        Case{path("plain.txt"), "local path " + quote(path("plain.txt")) + " is not a folder"},
                        Case{path("elsewhere/A"),
                             "two chosen folders are both named \"A\": they would land in one folder of the "
                             "platform; choose one of them, or rename one and choose again"}}) {
    auto r = cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A"), c.path});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM files"), 1);  // the earlier preparation stays
  }
}

TEST_F(LocalCataloguing, LinksAndSpecialFilesAreLeftOutWithALogLine) {
  log::Capture cap;
  file("A/real.txt");
  std::error_code ec;
  fs::create_symlink(src / "A/real.txt", src / "A/link.txt", ec);
  // Windows lets only privileged accounts make links, and wine none at all.
  if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
  fs::create_directory_symlink(src / "A", src / "A/loop");
  auto r = cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A")});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->totalFiles, 1);
  EXPECT_EQ(r->totalFolders, 1);
  EXPECT_TRUE(cap.contains("left out " + quote(path("A/link.txt")) + " (symbolic link)"));
  EXPECT_TRUE(cap.contains("left out " + quote(path("A/loop")) + " (symbolic link)"));
}

TEST_F(LocalCataloguing, BatchesOfManyRecordsAllArrive) {
  // More than one batch: the queue hand-over and the cut counts are used.
  fs::create_directories(src / "Big");
  for (int d = 0; d < 60; d++) {
    fs::create_directories(src / "Big" / std::to_string(d));
    for (int i = 0; i < 500; i++) test::writeFile(src / "Big" / std::to_string(d) / std::to_string(i), "");
  }
  const int64_t pid = *cataloguer.EnsureLocalProvider(Cancel::none());
  // The window polls the counts meanwhile: they only grow, never past what
  // ends in the catalogue, and afterwards the catalogue itself answers.
  std::atomic<bool> preparing{true};
  std::vector<int64_t> seen;
  std::jthread poller([&] {
    while (preparing) {
      auto s = svc.GetTransferStats(Cancel::none(), pid);
      ASSERT_TRUE(s);
      seen.push_back(s->TotalFiles);
    }
  });
  auto r = cataloguer.PrepareLocalTransfer(Cancel::none(), {path("Big")});
  preparing = false;
  poller.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->totalFiles, 30000);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM files"), 30000);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM folders"), 61);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  if (!seen.empty()) {
    EXPECT_LE(seen.back(), 30000);
  }

  ASSERT_TRUE(svc.MarkCopied(Cancel::none(), pid, "Big/0", "0", 0, "", ""));
  auto after = svc.GetTransferStats(Cancel::none(), pid);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->TotalFolders, 61);
  EXPECT_EQ(after->Successful, 1);
}

TEST_F(LocalCataloguing, AWalkErrorEndsThePreparation) {
  file("A/one.txt");
  CatalogingStatusRecord status;
  // A chosen path that vanished after the check: the walk fails with it.
  auto r = indexLocalSelection(Cancel::none(), cat.repo, &svc, status, 1, {path("A"), path("gone")});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("failed to read folder " + quote(path("gone"))), std::string::npos);
  // What was written stays marked as a part only; the connection is free again.
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM unfinished_cataloguing WHERE provider_id = 1"), 1);

  // A walk that ends clears the mark it set, in its last commit.
  ASSERT_TRUE(svc.WipeCatalogue(Cancel::none(), 1));
  ASSERT_TRUE(indexLocalSelection(Cancel::none(), cat.repo, &svc, status, 1, {path("A")}));
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM unfinished_cataloguing"), 0);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM files WHERE provider_id = 1"), 1);
}

TEST_F(LocalCataloguing, WaitsForARunningWipe) {
  log::Capture cap;
  file("A/one.txt");
  auto signal = cataloguer.beginWipeSignal();
  std::jthread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cataloguer.endWipeSignal(signal);
  });
  ASSERT_TRUE(cataloguer.PrepareLocalTransfer(Cancel::none(), {path("A")}));
  EXPECT_TRUE(cap.contains("[wipe] waiting for background wipe to finish"));
  EXPECT_TRUE(cap.contains("[wipe] background wipe done, proceeding"));
}

TEST_F(LocalCataloguing, EnsureLocalProviderKeepsOneProvider) {
  auto a = cataloguer.EnsureLocalProvider(Cancel::none()), b = cataloguer.EnsureLocalProvider(Cancel::none());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace ozmir::sources
