// Local imports through the real program: its bridge, the real rclone behind
// the shim, a storage folder standing for the platform, and the program
// killed at the worst moments.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "expect_result.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class ProgramImport : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(source_);
    fs::create_directories(storage_);
    writeFile(dir_ / "folders.json", "{\"17\": \"" + storage_.string() + "\"}");
  }

  std::unique_ptr<HeadlessProgram> start(std::vector<std::string> env = {}) {
    env.push_back("OZ_SHIM_FOLDER_MAP=" + (dir_ / "folders.json").string());
    env.push_back("AV_RCLONE_TRANSFERS=1");
    auto p = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = env, .program = demoProgramPath()});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (!p) return nullptr;
    // The destination folder 17 of the platform, as the page configures it.
    EXPECT_EQ(call(**p, "Rclone", "SetArvelloInfo", json::array({"127.0.0.1", "token", "", 0, ""})), json(nullptr));
    EXPECT_EQ(call(**p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"})), json(nullptr));
    return std::move(*p);
  }

  static json call(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    return expectResult(p, object, method, std::move(args));
  }
  // The error text of a call that must fail.
  static std::string errorOf(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    auto answer = p.call(object, method, std::move(args));
    EXPECT_TRUE(answer && answer->contains("error")) << object << "." << method << ": "
                                                     << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("error") ? (*answer)["error"].get<std::string>() : "";
  }

  void file(const fs::path& rel, const std::string& content = "") {
    fs::create_directories((source_ / rel).parent_path());
    writeFile(source_ / rel, content);
  }
  size_t filesIn(const fs::path& folder) const {
    size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }

  TempDir dir_;
  fs::path source_ = dir_ / "source";
  fs::path storage_ = dir_ / "storage";
};

TEST_F(ProgramImport, AProgramKilledWhileCataloguingDoesNotResumeAPartOfTheSelection) {
  constexpr int kFolders = 100, kPerFolder = 1000;
  for (int d = 0; d < kFolders; d++) {
    fs::create_directories(source_ / "Big" / std::to_string(d));
    for (int f = 0; f < kPerFolder; f++) writeFile(source_ / "Big" / std::to_string(d) / std::to_string(f), "");
  }
  const std::string root = (source_ / "Big").string();
  auto program = start();
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "EnsureLocalProvider", json::array()).get<int64_t>();

  auto prep = std::async(std::launch::async, [&] {
    return program->call("Rclone", "PrepareLocalTransfer", json::array({json::array({root})}));
  });
  // Killed as soon as part of the walk is committed.
  int64_t catalogued = 0;
  while (catalogued == 0 && prep.wait_for(0ms) != std::future_status::ready) {
    auto stats = program->call("Rclone", "GetTransferStats", json::array({pid}));
    if (stats && stats->contains("result")) catalogued = (*stats)["result"].value("totalFiles", int64_t{0});
  }
  program->crash();
  prep.wait();
  ASSERT_GT(catalogued, 0) << "the cataloguing ended before the program could be killed";
  ASSERT_LT(catalogued, kFolders * kPerFolder) << "the cataloguing ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  EXPECT_EQ(errorOf(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})),
            "the cataloguing of the chosen folders did not finish: choose the folders again");
  EXPECT_EQ(filesIn(storage_), 0u);
}

TEST_F(ProgramImport, ARefusedFileStopsNeitherItsFolderNorTheNextChosenOne) {
  file("Premier/ok.txt", "fine");
  file("Premier/sub/bad: name.txt", "refused by the platform");
  file("Premier/sub/also ok.txt", "fine");
  fs::create_directories(source_ / "Premier" / "vide");
  for (int i = 0; i < 20; i++) file("Second/" + std::to_string(i) + ".txt", "second " + std::to_string(i));
  const json paths = {(source_ / "Premier").string(), (source_ / "Second").string()};
  auto program = start();
  ASSERT_TRUE(program);
  auto prep = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}));
  const int64_t pid = prep["providerID"].get<int64_t>();

  // Sampled while the copy runs: the progress never reaches 100 % before the
  // second folder has arrived.
  std::atomic<bool> done{false};
  std::vector<std::string> early;
  std::thread poller([&] {
    while (!done) {
      auto p = program->call("Rclone", "GetUnifiedProgress", json::array({pid}));
      if (p && p->contains("result") && (*p)["result"].value("progressPercent", 0) >= 100 &&
          filesIn(storage_ / "Second") < 20)
        early.push_back((*p)["result"].dump());
      std::this_thread::sleep_for(5ms);
    }
  });
  auto copied = program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"}));
  done = true;
  poller.join();
  ASSERT_TRUE(copied);
  // Every file is accounted for: the refused one failed, the rest arrived.
  EXPECT_FALSE(copied->contains("error")) << copied->dump();
  EXPECT_TRUE(early.empty()) << early.front();
  EXPECT_EQ(filesIn(storage_ / "Second"), 20u);
  EXPECT_TRUE(fs::exists(storage_ / "Premier" / "sub" / "also ok.txt"));
  EXPECT_TRUE(fs::is_directory(storage_ / "Premier" / "vide"));

  auto failed = call(*program, "Rclone", "GetFailedFiles", json::array({pid}));
  ASSERT_EQ(failed.size(), 1u) << failed.dump();
  EXPECT_EQ(failed[0]["name"], "bad: name.txt");
  auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["failed"], 1);
  EXPECT_EQ(stats["successful"], stats["totalElements"].get<int64_t>() - 1) << stats.dump();
  EXPECT_EQ(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})), 0);
  auto progress = call(*program, "Rclone", "GetUnifiedProgress", json::array({pid}));
  EXPECT_EQ(progress["successful"].get<int64_t>() + progress["failed"].get<int64_t>(),
            progress["totalElements"].get<int64_t>())
      << progress.dump();
}

TEST_F(ProgramImport, AResumeAfterAKillCreatesTheEmptyFoldersAndAccountsForEveryFile) {
  // No file directly in the chosen folder: the resume must find the empty
  // folders for themselves. Names that a list or a filter could misread.
  for (int i = 0; i < 300; i++) file("Racine/a/" + std::to_string(i) + ".txt", std::string(2048, 'x'));
  file("Racine/a/#comment [1].txt", "odd");
  file("Racine/z/last.txt", "last");
  fs::create_directories(source_ / "Racine" / "m" / "vide" / "encore {vide}");
  const json paths = {(source_ / "Racine").string()};
  // A slow copy, so that the program can be killed midway.
  auto program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
  auto copy = std::async(std::launch::async, [&] { return program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})); });
  while (filesIn(storage_) < 20 && copy.wait_for(10ms) != std::future_status::ready) {
  }
  program->crash();
  copy.wait();
  const size_t first = filesIn(storage_ / "Racine" / "a");
  ASSERT_LT(first, 301u) << "the copy ended before the program could be killed";

  // The resume is killed in its turn, midway.
  program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  auto resume = std::async(std::launch::async, [&] { return program->call("Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})); });
  while (filesIn(storage_) < first + 20 && resume.wait_for(10ms) != std::future_status::ready) {
  }
  program->crash();
  resume.wait();
  ASSERT_LT(filesIn(storage_ / "Racine"), 302u) << "the resume ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  EXPECT_GT(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})).get<int64_t>(), 0);
  EXPECT_EQ(call(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr));
  EXPECT_EQ(filesIn(storage_ / "Racine"), 302u);
  EXPECT_EQ(readFile(storage_ / "Racine" / "a" / "#comment [1].txt"), "odd");
  EXPECT_TRUE(fs::is_directory(storage_ / "Racine" / "m" / "vide" / "encore {vide}"));
  auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["successful"], stats["totalElements"]) << stats.dump();
  EXPECT_EQ(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})), 0);
}

TEST_F(ProgramImport, ANameCheckThatRcloneCouldNotRunIsAnError) {
  file("Dossier/ok.txt", "fine");
  auto program = start();
  ASSERT_TRUE(program);
  const json roots = {(source_ / "Dossier").string()};
  auto clean = call(*program, "Rclone", "DryRunCheckFolders", json::array({"local", roots, "arvello", 0}));
  EXPECT_TRUE(clean.is_null() || clean.empty()) << clean.dump();
  // A destination the platform does not know: rclone fails, and that is not
  // "no name refused".
  EXPECT_EQ(call(*program, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "404"})), json(nullptr));
  auto error = errorOf(*program, "Rclone", "DryRunCheckFolders", json::array({"local", roots, "arvello", 0}));
  EXPECT_TRUE(error.starts_with("the name check of " + roots[0].get<std::string>() + " failed: ")) << error;
}

TEST_F(ProgramImport, TwoChosenFoldersOfTheSameNameAreRefused) {
  file("un/Projets/a.txt", "a");
  file("deux/Projets/b.txt", "b");
  const json paths = {(source_ / "un" / "Projets").string(), (source_ / "deux" / "Projets").string()};
  auto program = start();
  ASSERT_TRUE(program);
  for (const char* method : {"PrepareLocalTransfer", "CopyLocalToArvello"}) {
    json args = json::array({paths});
    if (std::string(method) == "CopyLocalToArvello") args.push_back("arvello");
    auto error = errorOf(*program, "Rclone", method, args);
    EXPECT_TRUE(error.starts_with("two chosen folders are both named \"Projets\"")) << method << ": " << error;
  }
  EXPECT_EQ(filesIn(storage_), 0u);
}

}  // namespace
}  // namespace ozmir::test
