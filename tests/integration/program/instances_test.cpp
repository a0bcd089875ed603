/*
 * Runs the program as real processes over a temporary app data folder and checks which start
 * becomes the primary and which one defers to it. The tests meet the program through
 * OzmirImport/instance.lock, whose first line is a process id and whose second is a loopback port.
 * Takeover tests plant a lock or leave one behind before the start under test. The others keep a
 * first program running while a second one runs to its end. Results are read from exit codes, the
 * first program's log and the lock itself.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "os/loopback.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls because the line is written by another process: 300 tries 20 ms apart, so about 6 seconds
// before it gives up and returns false.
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

  // Stop comes before the log is read, so the search for the code also covers what shutdown
  // writes.
  auto stopped = (*first)->stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->code, 0) << stopped->describe();
  const std::string log = (*first)->log();
  EXPECT_EQ(log.find("secret-code-1"), std::string::npos) << "the code reached the log";
  EXPECT_NE(log.find("[main] OnShutdown"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "OzmirImport" / "instance.lock"));
}

// Idle connections to the instance port take no thread each: a few are
// answered at once, the rest are closed, and a second start still gets
// through afterwards.
TEST(Instances, IdleConnectionsToTheInstancePortAreBounded) {
  TempDir dir;
  auto first = HeadlessProgram::start({.appData = dir.path()});
  ASSERT_TRUE(first) << first.error().message();
  // Linux lists one entry per thread under /proc/<pid>/task, and an entry's path is not empty, so
  // each adds one.
  auto threads = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string((*first)->pid()) + "/task")) n += !e.path().empty();
    return n;
  };
  const size_t before = threads();
  const std::string lock = readFile(dir / "OzmirImport" / "instance.lock");
  // Takes the text after the first newline: "4242\n50001\n" leaves "50001\n", and stoi stops at
  // the newline and gives 50001.
  const int port = std::stoi(lock.substr(lock.find('\n') + 1));
  std::vector<int> idle;
  for (int i = 0; i < 100; i++) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) idle.push_back(fd);
    else if (fd >= 0) ::close(fd);
  }
  ASSERT_EQ(idle.size(), 100u);
  // Gives the program time to take up the connections; counting at once could miss threads still
  // to be started.
  std::this_thread::sleep_for(500ms);
  // With 12 threads before, up to 18 pass, while one thread per connection would give about 112.
  EXPECT_LE(threads(), before + 6) << "idle connections each held a thread";
  for (int fd : idle) ::close(fd);

  auto withLink = runProgram({.appData = dir.path(), .args = {"av-import://oauth?code=secret-code-2"}});
  ASSERT_TRUE(withLink);
  EXPECT_EQ(withLink->code, 0);
  EXPECT_TRUE(waitForLog(**first, "[singleinstance] Code forwarded to channel"));
}

TEST(Instances, ALockOfADeadProcessIsTakenOver) {
  TempDir dir;
  fs::create_directories(dir / "OzmirImport");
  // The id lies above the largest one Linux hands out (4194304), so no running process can have
  // it.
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

// The primary crashed and its process id now belongs to another program:
// the lock's port does not answer as this program, so the lock is stale and
// the new start takes over instead of silently ending.
TEST(Instances, ALockWhoseProcessIdWasReusedIsTakenOver) {
  // One live process lends its id to both rounds, so it has to outlast them; it is killed after
  // the loop.
  os::Command other{.spec = {.program = "sleep", .args = {"60"}, .output = os::Output::Discard}};
  ASSERT_TRUE(other.start());
  for (bool somethingListens : {false, true}) {
    TempDir dir;
    auto listener = os::listenLoopback(0);  // accepts, never answers
    ASSERT_TRUE(listener);
    const int port = (*listener)->port();
    // The port number was read first, so the lock can still name it once the listener is closed.
    // This round meets a closed port, the other one that stays silent.
    if (!somethingListens) listener->reset();
    fs::create_directories(dir / "OzmirImport");
    writeFile(dir / "OzmirImport" / "instance.lock",
              std::to_string(other.process->pid()) + "\n" + std::to_string(port) + "\n");

    auto p = HeadlessProgram::start({.appData = dir.path()});
    ASSERT_TRUE(p) << p.error().message();
    // The newline is part of the comparison, so a lock holding 42421 does not pass for process
    // 4242.
    EXPECT_EQ(readFile(dir / "OzmirImport" / "instance.lock").substr(0, std::to_string((*p)->pid()).size() + 1),
              std::to_string((*p)->pid()) + "\n");
    // And it is the primary now: a second start defers to it.
    auto second = runProgram({.appData = dir.path()});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, 0);
    EXPECT_EQ(readFile(dir / "OzmirImport" / "instance.lock").substr(0, std::to_string((*p)->pid()).size() + 1),
              std::to_string((*p)->pid()) + "\n");
  }
  (void)other.process->kill();
  (void)other.process->wait();
}

}  // namespace
}  // namespace ozmir::test
