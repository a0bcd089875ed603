// The runner with shell stand-ins for rclone: what reaches the caller, and
// that no process outlives its call, its cancellation or the shut-down.
#include <gtest/gtest.h>

#include <thread>

#include "rclone/runner.h"
#include "support/temp_dir.h"

namespace ozmir::rclone {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The body runs under /bin/sh, and owner_all adds the execute permission that a freshly written
// file lacks. Inside a body, $0 is this path, so "$0.child" ends up next to it as rclone.child.
fs::path script(const test::TempDir& dir, const std::string& body) {
  fs::path p = dir / "rclone";
  test::writeFile(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// The pid a stand-in wrote of its own child, once it has written it.
int childPid(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::exists(file, ec)) {
      auto text = test::readFile(file);
      // The shell creates the file before echo has written into it, so an empty or half-written
      // number can be read. The newline comes last in echo's output and shows that the pid is
      // complete.
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
    }
    std::this_thread::sleep_for(10ms);
  }
  // Zero means that no pid came within about five seconds, 500 rounds of 10 ms.
  return 0;
}

// Polls for up to about five seconds, because a process that was told to end may still be visible
// for a moment.
bool goneSoon(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (!os::isProcessAlive(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Runner, HandsOverEveryLineOfBothStreams) {
  test::TempDir dir;
  Runner r(script(dir, "i=0; while [ $i -lt 500 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done; exit 3").string(),
           dir / "rclone.conf");
  std::vector<std::string> out, err;
  auto exit = r.run(Cancel::none(), {"copy"}, [&](std::span<const std::string> lines) {
    // Lines of both streams arrive through the same callback, so the prefix sorts them apart.
    // Order is checked within a stream, not between the two.
    for (const auto& l : lines) (l.starts_with("out") ? out : err).push_back(l);
  });
  ASSERT_TRUE(exit) << exit.error().message();
  EXPECT_EQ(exit->code, 3);
  ASSERT_EQ(out.size(), 500u);
  ASSERT_EQ(err.size(), 500u);
  EXPECT_EQ(out.front(), "out0");
  EXPECT_EQ(out.back(), "out499");
  EXPECT_EQ(r.running(ProcessRole::Work), 0u);
}

// Each way of running, cancelled while the stand-in and its own child wait:
// both end and nothing stays in the table.
TEST(Runner, CancellationEndsTheProcessTree) {
  enum class Way { Run, Capture, Start };
  for (Way way : {Way::Run, Way::Capture, Way::Start}) {
    test::TempDir dir;
    Runner r(script(dir, "sleep 300 & echo $! > \"$0.child\"; echo started; wait").string(), dir / "rclone.conf");
    std::stop_source stop;
    Cancel cancel(stop.get_token());
    std::jthread canceller([&] {
      // The stop is requested once the child's pid is on disk, so the cancellation meets a
      // complete process tree and not a shell that is still starting.
      if (childPid(dir / "rclone.child")) stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    if (way == Way::Run) {
      auto exit = r.run(cancel, {"lsjson"}, [](std::span<const std::string>) {});
      EXPECT_TRUE(!exit || !exit->success());
    } else if (way == Way::Capture) {
      auto run = r.capture(cancel, {"lsjson"});
      ASSERT_FALSE(run.status);
      EXPECT_TRUE(run.status.error().is(ErrorKind::Cancelled)) << run.status.error().message();
    } else {
      auto running = r.start(cancel, {"lsjson"});
      ASSERT_TRUE(running);
      EXPECT_EQ(r.running(ProcessRole::Work), 1u);
      EXPECT_FALSE(running->wait());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
    EXPECT_TRUE(goneSoon(childPid(dir / "rclone.child"))) << static_cast<int>(way);
    EXPECT_EQ(r.running(ProcessRole::Work), 0u);
  }
}

TEST(Runner, ADeadlineEndsASilentRun) {
  test::TempDir dir;
  Runner r(script(dir, "sleep 300").string(), dir / "rclone.conf");
  // An expired deadline is reported as Timeout, which keeps it apart from the Cancelled of a
  // requested stop.
  auto exit = r.run(Cancel::none().withTimeout(300ms), {"copy"}, [](std::span<const std::string>) {});
  ASSERT_FALSE(exit);
  EXPECT_TRUE(exit.error().is(ErrorKind::Timeout)) << exit.error().message();
}

TEST(Runner, AHandleDroppedWhileRunningEndsItsProcess) {
  test::TempDir dir;
  Runner r(script(dir, "sleep 300 & echo $! > \"$0.child\"; wait").string(), dir / "rclone.conf");
  int pid = 0;
  {
    auto running = r.start(Cancel::none(), {"copy"});
    ASSERT_TRUE(running);
    // The pid is copied out because the handle is destroyed at the end of this block, without a
    // wait, and the checks come after it.
    pid = running->process().pid();
    ASSERT_NE(childPid(dir / "rclone.child"), 0);
  }
  EXPECT_TRUE(goneSoon(pid));
  EXPECT_TRUE(goneSoon(childPid(dir / "rclone.child")));
  EXPECT_EQ(r.running(ProcessRole::Work), 0u);
}

TEST(Runner, CloseEndsEveryProcessAndRefusesNewOnes) {
  test::TempDir dir;
  Runner r(script(dir, "sleep 300").string(), dir / "rclone.conf");
  auto copy = r.start(Cancel::none(), {"copy"});
  // The role is given here, while the copy above takes the default, which the counts below show to
  // be Work.
  auto signIn = r.start(Cancel::none(), {"config", "create"}, os::Output::Combined, ProcessRole::SignIn);
  ASSERT_TRUE(copy && signIn);
  EXPECT_EQ(r.running(ProcessRole::Work), 1u);
  EXPECT_EQ(r.running(ProcessRole::SignIn), 1u);
  r.close();
  for (auto* p : {&*copy, &*signIn}) {
    // The handles stay usable after close(), so the end of their processes can still be read. The
    // ten seconds keep a surviving process from blocking the test.
    auto st = p->process().wait(Cancel::none().withTimeout(10s));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->describe(), "signal: killed");
  }
  auto late = r.start(Cancel::none(), {"copy"});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "the program is closing");
  auto run = r.capture(Cancel::none(), {"lsjson"});
  EXPECT_FALSE(run.status);
}

TEST(Runner, KillAllOfOneRoleLeavesTheOther) {
  test::TempDir dir;
  Runner r(script(dir, "sleep 300").string(), dir / "rclone.conf");
  auto copy = r.start(Cancel::none(), {"copy"});
  auto signIn = r.start(Cancel::none(), {"config", "create"}, os::Output::Combined, ProcessRole::SignIn);
  ASSERT_TRUE(copy && signIn);
  r.killAll(ProcessRole::SignIn);
  auto st = signIn->process().wait(Cancel::none().withTimeout(10s));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->describe(), "signal: killed");
  // No exit status yet means that the copy is still running after the other role was killed.
  EXPECT_FALSE(copy->process().exitStatus());
  EXPECT_TRUE(os::isProcessAlive(copy->process().pid()));
}

}  // namespace
}  // namespace ozmir::rclone
