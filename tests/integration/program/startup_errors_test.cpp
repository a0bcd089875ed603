// A start that cannot go on says why where the user who started the program
// sees it, not only in the log.
#include <gtest/gtest.h>

#include "core/build_settings.h"
#include "os/process.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;

TEST(StartupErrors, AnUnusableCatalogueSaysWhyOnStandardError) {
  TempDir dir;
  fs::create_directories(dir / "OzmirImport");
  writeFile(dir / "OzmirImport" / "catalogue.db", std::string(4096, 'x'));
  os::Command cmd{.spec = {.program = programPath().string(),
                           .args = {"--headless"},
                           .extraEnv = {"APPDATA=" + dir.path().string(), "AV_AUTO_UPDATE_ENABLED=false",
                                        "XDG_DATA_HOME=" + (dir / "xdg-data").string(),
                                        "XDG_CONFIG_HOME=" + (dir / "xdg-config").string()},
                           .output = os::Output::Separate}};
  auto run = os::runToEnd(cmd, Cancel::none().withTimeout(std::chrono::seconds(30)));
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(run.exit.code, 1);
  EXPECT_NE(run.err.find("failed to open catalogue"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("file is not a database"), std::string::npos) << run.err;
}

// As every command-line program: --help and --version answer and end, and an
// option the program does not know is refused, before anything is opened.
TEST(StartupErrors, HelpVersionAndUnknownOptionsAnswerAtOnce) {
  struct Case {
    std::string arg;
    int exit;
    std::string out, err;  // what each must contain
  } cases[] = {
      {"--help", 0, "Usage: ozmirimport [--headless]", ""},
      {"--version", 0, "ozmirimport " + std::string(build::kProductVersion) + "\n", ""},
      {"--headles", 1, "", "ozmirimport: unknown option \"--headles\"\nTry 'ozmirimport --help'."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    os::Command cmd{.spec = {.program = programPath().string(),
                             .args = {c.arg},
                             .extraEnv = {"APPDATA=" + dir.path().string(), "AV_AUTO_UPDATE_ENABLED=false"},
                             .output = os::Output::Separate}};
    auto run = os::runToEnd(cmd, Cancel::none().withTimeout(std::chrono::seconds(30)));
    ASSERT_TRUE(run.status) << run.status.error().message();
    EXPECT_EQ(run.exit.code, c.exit) << c.arg;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arg << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arg << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "OzmirImport" / "app.log")) << c.arg << ": nothing is opened for an answer";
  }
}

}  // namespace
}  // namespace ozmir::test
