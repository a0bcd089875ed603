// The program's life seen from outside: closing it while sign-ins wait in
// the browser, a crash while a cloud sign-in's rclone waits, and a callback
// port that another program holds.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "os/loopback.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string readFileIfAny(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits until `done` holds, at most `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 15s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The sign-in flows wait up to 5 minutes for the browser; closing the
// program (SIGTERM, as closing the window) must not wait for them.
TEST(ProgramLife, ClosingEndsEveryWaitingSignInPromptly) {
  TempDir dir;
  auto program = HeadlessProgram::start({.appData = dir.path(), .extraEnv = {"BROWSER=/bin/true"}});
  ASSERT_TRUE(program) << program.error().message();
  HeadlessProgram& p = **program;

  const int callbackPort = (*os::listenLoopback(0))->port();
  std::vector<std::future<Result<json>>> flows;
  for (int i = 0; i < 2; ++i)
    flows.push_back(std::async(std::launch::async, [&] {
      return p.call("App", "StartOAuthFlowDeepLink", json::array({"127.0.0.1:1"}));
    }));
  flows.push_back(std::async(std::launch::async, [&] {
    return p.call("App", "StartOAuthFlowLocalhost", json::array({"127.0.0.1:1", callbackPort}));
  }));
  ASSERT_TRUE(eventually([&] { return occurrences(p.log(), "[App] Opening browser at") == 3; })) << p.log();

  const auto asked = std::chrono::steady_clock::now();
  auto stopped = p.stop();
  ASSERT_TRUE(stopped) << stopped.error().message() << "\n" << p.log();
  EXPECT_EQ(stopped->code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
  for (auto& f : flows) {
    auto answer = f.get();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ((*answer)["result"], "OAuth flow cancelled by user");
  }
}

struct CloudSignIn : ::testing::Test {
  TempDir dir;
  std::unique_ptr<HeadlessProgram> start(const std::string& port, std::vector<std::string> env = {}) {
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + shimDir().string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("AV_RCLONE_AUTH_SERVER_PORT=" + port);
    auto p = HeadlessProgram::start({.appData = dir.path(), .extraEnv = env});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? std::move(*p) : nullptr;
  }
};

// A crash leaves no rclone behind that waits for the browser on the
// callback port (and would make every later cloud connection fail).
TEST_F(CloudSignIn, ACrashTakesTheWaitingRcloneWithIt) {
  auto program = start(std::to_string((*os::listenLoopback(0))->port()), {"OZ_SHIM_OAUTH_WAIT=1"});
  ASSERT_TRUE(program);
  auto connecting =
      std::async(std::launch::async, [&] { return program->call("Rclone", "ConnectAndIndex", json::array({"Box"})); });
  std::vector<int> rclone;
  ASSERT_TRUE(eventually([&] { return !(rclone = childProcesses(program->pid(), "rclone")).empty(); }))
      << program->log();

  program->crash();
  EXPECT_TRUE(eventually([&] { return !processRuns(rclone.front()); }, 10s))
      << "rclone " << rclone.front() << " outlived the program";
  (void)connecting.get();
}

TEST_F(CloudSignIn, ATakenCallbackPortIsNamedInTheErrorThePageShows) {
  auto taken = os::listenLoopback(0);
  ASSERT_TRUE(taken);
  const std::string port = std::to_string((*taken)->port());
  auto program = start(port);
  ASSERT_TRUE(program);
  auto answer = program->call("Rclone", "ConnectAndIndex", json::array({"Box"}));
  ASSERT_TRUE(answer) << answer.error().message();
  ASSERT_TRUE(answer->contains("error")) << answer->dump();
  EXPECT_NE((*answer)["error"].get<std::string>().find("the sign-in port " + port +
                                                       " is already in use by another program"),
            std::string::npos)
      << answer->dump();
}

// Closing the window while rclone works for a call (a name check, a cloud
// listing) ends that rclone and what it started, and the program exits
// without waiting for it.
TEST(ProgramLife, ClosingDuringACallLeavesNoRcloneBehind) {
  struct Case {
    std::string method;
    json args;
  };
  const Case cases[] = {
      {"DryRunCheckFolders", json::array({"gdrive", json::array({"Projects"}), "arvello", 1})},
      {"ListRemoteFolder", json::array({"gdrive", "Projects"})},
      {"ListRemoteFolderShallow", json::array({"gdrive", ""})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // An rclone that never answers, with a child of its own, each noting
    // its pid.
    std::filesystem::create_directories(dir / "bin");
    writeFile(dir / "bin" / "rclone", "#!/bin/sh\necho $$ >> \"" + (dir / "pids").string() +
                                          "\"\nsleep 300 &\necho $! >> \"" + (dir / "pids").string() + "\"\nwait\n");
    std::filesystem::permissions(dir / "bin" / "rclone", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    auto program = HeadlessProgram::start(
        {.appData = dir / "appdata", .extraEnv = {"PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(program) << program.error().message();
    HeadlessProgram& p = **program;

    auto answer = std::async(std::launch::async, [&] { return p.call("Rclone", c.method, c.args); });
    std::vector<int> pids;
    ASSERT_TRUE(eventually([&] {
      std::istringstream in(readFileIfAny(dir / "pids"));
      pids.clear();
      for (int pid; in >> pid;) pids.push_back(pid);
      return pids.size() >= 2;
    })) << c.method << "\n" << p.log();

    const auto asked = std::chrono::steady_clock::now();
    auto stopped = p.stop();
    ASSERT_TRUE(stopped) << c.method << ": " << stopped.error().message() << "\n" << p.log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s) << c.method;
    for (int pid : pids) EXPECT_TRUE(eventually([&] { return !processRuns(pid); }, 10s)) << c.method << ": " << pid;
    (void)answer.get();
  }
}

}  // namespace
}  // namespace ozmir::test
