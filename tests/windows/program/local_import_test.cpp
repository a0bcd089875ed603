// The Windows program imports a local tree under wine: headless, through its
// bridge, with the rclone stand-in in front of the Windows rclone, and killed
// midway. Accented names, a data folder under an accented user name and a
// path over 260 characters are what a Windows file server gives it.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "expect_result.h"
#include "os/directory_listing.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Paths as the file calls take them whatever their length: extended from
// the start, so that a walk's deeper paths are extended too.
fs::path longForm(const fs::path& p) { return fs::path(L"\\\\?\\" + fs::absolute(p).make_preferred().wstring()); }

void makeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(longForm(p.parent_path()));
  writeFile(longForm(p), content);
}

// The files below `folder`, by their path relative to it ("/"-separated),
// read as the program reads a folder (the C runtime's stat refuses long
// paths).
void addFilesBelow(const fs::path& folder, const std::string& prefix, std::set<std::string>& found) {
  auto entries = os::listDirectory(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.type == os::EntryType::Regular) found.insert(prefix + e.name);
    if (e.type == os::EntryType::Directory)
      addFilesBelow(folder / core::pathFromUtf8(e.name), prefix + e.name + "/", found);
  }
}
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> found;
  addFilesBelow(folder, "", found);
  return found;
}

bool realRcloneInDemo() { return fs::exists(shimDir() / "rclone-real.exe"); }

class WindowsProgramImport : public ::testing::Test {
protected:
  void SetUp() override {
    if (!realRcloneInDemo())
      GTEST_SKIP() << "no Windows rclone in the demo layout (make windows-build builds it unless "
                      "WINDOWS_DEMO_RCLONE=none)";
    fs::create_directories(storage_);
    writeFile(dir_ / "folders.json", json{{"17", core::pathToUtf8(storage_)}}.dump());
  }

  std::unique_ptr<HeadlessProgram> start(std::vector<std::string> env = {}) {
    env.push_back("OZ_SHIM_FOLDER_MAP=" + core::pathToUtf8(dir_ / "folders.json"));
    env.push_back("AV_RCLONE_TRANSFERS=1");
    auto p = HeadlessProgram::start({.appData = appData_, .extraEnv = env, .program = demoProgramPath()});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (!p) return nullptr;
    EXPECT_EQ(expectResult(**p, "Rclone", "SetArvelloInfo", json::array({"127.0.0.1", "token", "", 0, ""})),
              json(nullptr));
    EXPECT_EQ(expectResult(**p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"})),
              json(nullptr));
    return std::move(*p);
  }

  TempDir dir_;
  // A user whose name has an accent: the data folder is below it.
  fs::path appData_ = dir_ / "Hélène" / "AppData" / "Roaming";
  fs::path source_ = dir_ / "Partage";
  fs::path storage_ = dir_ / "Stockage";
};

TEST_F(WindowsProgramImport, AnAccentedTreeDeeperThan260CharactersArrivesWholeThroughAKill) {
  const fs::path root = source_ / core::pathFromUtf8("Racine été");
  std::set<std::string> expected;
  auto add = [&](const std::string& rel, const std::string& content) {
    makeFile(root / core::pathFromUtf8(rel), content);
    expected.insert("Racine été/" + rel);
  };
  for (int i = 0; i < 200; i++) add("Comptabilité/facture " + std::to_string(i) + " réglée.txt", std::string(2048, 'x'));
  std::string deep = "Archives";
  while ((core::pathToUtf8(root) + "/" + deep).size() < 300) deep += "/dossier très profond numéro " + std::to_string(deep.size());
  add(deep + "/dernière pièce ünïcödé.txt", "tout au fond");
  ASSERT_GT(core::pathToUtf8(root / core::pathFromUtf8(deep)).size(), 260u);
  const json paths = {core::pathToUtf8(root)};

  // A slow copy, so that the program can be killed midway.
  auto program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  auto prepared = expectResult(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}));
  ASSERT_TRUE(prepared.contains("providerID")) << prepared.dump();
  const int64_t pid = prepared["providerID"].get<int64_t>();
  auto copy = std::async(std::launch::async,
                         [&] { return program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})); });
  while (filesBelow(storage_).size() < 20 && copy.wait_for(20ms) != std::future_status::ready) {
  }
  program->crash();
  copy.wait();
  ASSERT_LT(filesBelow(storage_).size(), expected.size()) << "the copy ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  EXPECT_GT(expectResult(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})).get<int64_t>(), 0);
  EXPECT_EQ(expectResult(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr))
      << program->log();

  const auto arrived = filesBelow(storage_);
  EXPECT_EQ(arrived.size(), expected.size()) << program->log();
  EXPECT_TRUE(arrived == expected) << "the files that arrived are not those of the source";
  EXPECT_EQ(readFile(longForm(storage_ / core::pathFromUtf8("Racine été/" + deep + "/dernière pièce ünïcödé.txt"))),
            "tout au fond");
  auto stats = expectResult(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["successful"], stats["totalElements"]) << stats.dump();
  EXPECT_EQ(expectResult(*program, "Rclone", "GetFailedFiles", json::array({pid})), json::array());
  // The report names every file as copied, by its accented path.
  std::set<std::string> reported;
  for (const auto& row : expectResult(*program, "Rclone", "GetAllFilesForCSV", json::array({pid})))
    if (row["type"] == "file" && row["status"] == "copied") reported.insert(row["path"].get<std::string>());
  EXPECT_TRUE(reported == expected) << reported.size() << " file(s) reported copied of " << expected.size();
  program->crash();
  std::error_code ec;
  fs::remove_all(longForm(dir_.path()), ec);
}

}  // namespace
}  // namespace ozmir::test
