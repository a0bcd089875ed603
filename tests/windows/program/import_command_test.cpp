// The console companion under wine: `ozmirimport.com import` with an
// accented destination, its exit status and UTF-8 output, and a Ctrl+C that
// the same command then resumes.
#include <gtest/gtest.h>

#include <future>

#include "demo_platform_harness.h"
#include "os/process.h"
#include "program_harness.h"
#include "stored_sign_in.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test has its own demo platform and temporary folder. The program's data folder lies in the
// latter, so successive commands in a test share what is stored there, the sign-in included.
class WindowsImportCommand : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(shimDir() / "rclone-real.exe")) GTEST_SKIP() << "no Windows rclone in the demo layout";
    auto dp = DemoPlatform::start({});
    ASSERT_TRUE(dp) << dp.error().message();
    platform_ = std::move(*dp);
    std::error_code ec;
    // Files left from an earlier run would count as arrived and could trigger the Ctrl+C too soon.
    fs::remove_all(dest(), ec);
    fs::create_directories(dest());
  }
  void TearDown() override {
    std::error_code ec;
    // Runs after a skipped SetUp too, when platform_ is still null.
    if (platform_) fs::remove_all(platform_->storageDir() / core::pathFromUtf8("Documents partagés"), ec);
  }

  // The stored sign-in the window leaves behind.
  void signIn() { storeSignIn(*platform_, dataDir()); }


  os::Command command(std::vector<std::string> env = {}, std::vector<std::string> more = {}) {
    os::Command cmd;
    cmd.spec.program = core::pathToUtf8(shimDir() / "ozmirimport.com");
    cmd.spec.args = {"import", "--source", core::pathToUtf8(source_), "--dest", "Documents partagés/Projets été"};
    cmd.spec.args.insert(cmd.spec.args.end(), more.begin(), more.end());
    // APPDATA points at the folder that dataDir() is built from; without that the command would
    // not find the sign-in stored by signIn().
    cmd.spec.extraEnv = {"APPDATA=" + core::pathToUtf8(dir_ / "AppData"), "AV_AUTO_UPDATE_ENABLED=false",
                         "AV_CA_BUNDLE=" + core::pathToUtf8(platform_->caFile()),
                         "OZ_SHIM_FOLDER_MAP=" + core::pathToUtf8(platform_->foldersFile()), "AV_RCLONE_TRANSFERS=1"};
    cmd.spec.extraEnv.insert(cmd.spec.extraEnv.end(), env.begin(), env.end());
    cmd.spec.output = os::Output::Separate;
    return cmd;
  }

  // Gives 0 for a folder that does not exist yet, as the error code stops the loop before its
  // first step, so it can be polled while the copy is creating it.
  size_t filesIn(const fs::path& folder) const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      n += it->is_regular_file(ec);
    return n;
  }
  fs::path dest() const { return platform_->storageDir() / core::pathFromUtf8("Documents partagés/Projets été"); }
  fs::path dataDir() const { return dir_ / "AppData" / "OzmirImport"; }

  TempDir dir_;
  fs::path source_ = dir_ / "Dossier à importer";
  std::unique_ptr<DemoPlatform> platform_;
};

TEST_F(WindowsImportCommand, AnAccentedDestinationAndACtrlCThatTheSameCommandResumes) {
  fs::create_directories(source_);
  for (int i = 0; i < 120; i++)
    writeFile(source_ / core::pathFromUtf8("pièce " + std::to_string(i) + ".txt"), std::string(4096, 'x'));
  signIn();

  // 120 files of 4096 bytes are 480 KiB, about 7.5 seconds at rclone's 64 KiB per second, which
  // leaves time to interrupt the copy.
  auto cmd = command({"RCLONE_BWLIMIT=64k"});
  // Started here and not in the task, so that the process and its pid exist before sendCtrlC needs
  // them.
  ASSERT_TRUE(cmd.start());
  auto ran = std::async(std::launch::async, [&] { return os::runToEnd(cmd); });
  const fs::path arrived = dest() / core::pathFromUtf8("Dossier à importer");
  // wait_for doubles as the 20 ms pause between counts, and ends the loop if the command finishes
  // before ten files have arrived.
  while (filesIn(arrived) < 10 && ran.wait_for(20ms) != std::future_status::ready) {
  }
  if (ran.wait_for(0ms) == std::future_status::ready) {
    auto r = ran.get();
    FAIL() << "the command ended before Ctrl+C: " << r.exit.code << "\n" << r.out << r.err;
  }
  ASSERT_TRUE(sendCtrlC(cmd.process->pid()));
  auto first = ran.get();
  ASSERT_TRUE(first.status) << first.status.error().message();
  EXPECT_EQ(first.exit.code, 3) << first.out << first.err;
  EXPECT_NE(first.out.find("run the same command again to resume"), std::string::npos) << first.out;
  // With all 120 files in place the second command would have nothing to resume.
  ASSERT_LT(filesIn(arrived), 120u) << "the copy ended before it could be interrupted";

  const fs::path report = dir_ / "rapport d'été.csv";
  // Same source, destination and data folder, without the bandwidth limit; the added report option
  // must not stop it from being recognised as the same import.
  auto again = command({}, {"--report", core::pathToUtf8(report)});
  auto second = os::runToEnd(again, Cancel::none().withTimeout(300s));
  ASSERT_TRUE(second.status) << second.status.error().message();
  EXPECT_EQ(second.exit.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("resuming the interrupted import"), std::string::npos) << second.out;
  // Progress and accented paths in UTF-8, whatever the console's code page.
  EXPECT_NE(second.out.find(" files, "), std::string::npos) << "no progress line: " << second.out;
  // The total covers both runs, including files copied before the Ctrl+C.
  EXPECT_NE(second.out.find("120 of 120 file(s) on the platform, 0 failed"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("report written to " + core::pathToUtf8(report)), std::string::npos) << second.out;
  EXPECT_NE(readFile(report).find("file;Dossier à importer/pièce 7.txt;copied;"), std::string::npos)
      << readFile(report);
  EXPECT_EQ(filesIn(arrived), 120u);
  EXPECT_EQ(readFile(arrived / core::pathFromUtf8("pièce 7.txt")), std::string(4096, 'x'));
}

}  // namespace
}  // namespace ozmir::test
