#include <gtest/gtest.h>

#include <thread>

#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitForLog(const HeadlessProgram& p, const std::string& text) {
  for (int i = 0; i < 300; ++i) {
    if (p.log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(Instances, SecondStartHandsItsCodeToTheFirstAndEnds) {
  TempDir dir;
  auto first = HeadlessProgram::start({.appData = dir.path()});
  ASSERT_TRUE(first) << first.error().message();

  auto withLink = runProgram({.appData = dir.path(), .args = {"av-import://oauth?code=secret-code-1"}});
  ASSERT_TRUE(withLink);
  EXPECT_EQ(withLink->code, 0);
  EXPECT_TRUE(waitForLog(**first, "[singleinstance] Code forwarded to channel"));

  auto without = runProgram({.appData = dir.path()});
  ASSERT_TRUE(without);
  EXPECT_EQ(without->code, 0);

  auto stopped = (*first)->stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->code, 0) << stopped->describe();
  const std::string log = (*first)->log();
  EXPECT_EQ(log.find("secret-code-1"), std::string::npos) << "the code reached the log";
  EXPECT_NE(log.find("[main] OnShutdown"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "OzmirImport" / "instance.lock"));
}

TEST(Instances, ALockOfADeadProcessIsTakenOver) {
  TempDir dir;
  fs::create_directories(dir / "OzmirImport");
  writeFile(dir / "OzmirImport" / "instance.lock", "999999999\n1\n");
  auto p = HeadlessProgram::start({.appData = dir.path()});
  ASSERT_TRUE(p) << p.error().message();
  auto answer = (*p)->call("Service", "GetFileCount", nlohmann::json::array({1}));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"], 0);
}

TEST(Instances, AnUnreadableCatalogueEndsWithStatusOneAndLeavesTheLock) {
  TempDir dir;
  fs::create_directories(dir / "OzmirImport");
  writeFile(dir / "OzmirImport" / "catalogue.db", std::string(4096, 'x'));
  auto status = runProgram({.appData = dir.path()});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(fs::exists(dir / "OzmirImport" / "instance.lock"));
  // The next start finds the lock's process gone and takes over.
  writeFile(dir / "OzmirImport" / "catalogue.db", "");
  fs::remove(dir / "OzmirImport" / "catalogue.db");
  auto next = HeadlessProgram::start({.appData = dir.path()});
  ASSERT_TRUE(next) << next.error().message();
}

}  // namespace
}  // namespace ozmir::test
