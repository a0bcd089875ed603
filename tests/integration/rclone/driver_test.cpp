// The rclone driver with the real rclone.
#include <gtest/gtest.h>

#include <thread>

#include "core/logger.h"
#include "core/settings.h"
#include "os/process.h"
#include "rclone/destination_probe.h"
#include "rclone/rclone.h"
#include "shim_support.h"

namespace ozmir {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in program: a shell script in the test folder.
fs::path script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  test::writeFile(p, "#!/bin/sh\n" + body + "\n");
  // The runner executes the file directly, so it needs the execute bit, which a newly written file
  // lacks.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Polls until nothing of the process's group is left.
bool groupGoneSoon(os::Process& p) {
  // Waits at most 500 x 10 ms, about 5 seconds. Each round sends the kill again, and a false
  // result is read as nobody being left to receive it.
  for (int i = 0; i < 500; ++i) {
    if (!p.kill()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The remote "mylocal" exists only in this test's configuration file, so seeing it listed proves
// that the runner handed that file to rclone.
TEST(RcloneDriver, TheRunnerRunsWithTheConfigFirst) {
  test::TempDir dir;
  test::writeFile(dir / "rclone.conf", "[mylocal]\ntype = local\n");
  rclone::Rclone r("rclone", dir / "rclone.conf");
  auto run = r.runner().capture(Cancel::none(), {"listremotes"});
  ASSERT_TRUE(run.asStatus()) << run.err;
  EXPECT_EQ(run.out, "mylocal:\n");
}

TEST(RcloneDriver, KillAllEndsARunningCopyAndItsChildren) {
  // Through the shim, which runs the real rclone as its child when it has
  // refused a name; the copy is slowed down so that it is still running.
  test::DemoLayout demo;
  // 4 << 20 is 4 MiB; at the 20 KiB/s set below the copy would need about 205 seconds, so it
  // cannot finish before the kill.
  demo.addFile("big.bin", std::string(4 << 20, 'x'));
  demo.addFile("bad:name.txt");
  // The runner is given no extra environment here, so the shim inherits the folder map from the
  // test process.
  test::ScopedEnv map("OZ_SHIM_FOLDER_MAP", demo.mapFile.string().c_str());
  rclone::Rclone r(test::shimPath().string(), demo.config);
  {
    auto running = r.runner().start(Cancel::none(), {"--use-json-log", "--log-level", "INFO", "--stats", "1s",
                                                     "--bwlimit", "20K", "copy", demo.source.string(), "arvello:Slow/"});
    ASSERT_TRUE(running);
    os::Process& p = running->process();
    // The refusal comes before the real copy starts.
    auto first = p.err()->readLine();
    // Two conditions: the read itself succeeded, and it gave a line rather than the end of the
    // stream.
    ASSERT_TRUE(first && *first);
    EXPECT_NE((*first)->find("bad:name.txt"), std::string::npos);
    // A statistics line shows that the real rclone, the shim's child, runs.
    bool copying = false;
    // Killing before this line appears could catch the shim without a child, and the test would
    // then say nothing about children. The end of the stream fails the assertion, so the loop
    // cannot spin on a dead process.
    while (!copying) {
      auto line = p.err()->readLine();
      ASSERT_TRUE(line && *line) << "the copy ended early";
      copying = (*line)->find("\"stats\"") != std::string::npos;
    }

    log::Capture cap;
    r.runner().killAll(rclone::ProcessRole::Work);
    EXPECT_TRUE(cap.contains(fmt::format("[Rclone] Killed rclone process {}", p.pid())));
    // The limit turns a kill that did not work into a failed test instead of a wait for the whole
    // slow copy.
    auto st = p.wait(Cancel::none().withTimeout(10s));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->describe(), "signal: killed");
    // The wait above covers the shim alone; its child rclone may take a moment longer, hence the
    // polling of the group.
    EXPECT_TRUE(groupGoneSoon(p));
  }
  // The inner block has ended and destroyed `running`, so the runner must count no work process
  // any more.
  EXPECT_EQ(r.runner().running(rclone::ProcessRole::Work), 0u);
}

TEST(RcloneDriver, KillOfAFinishedProcessIsLoggedAsAFailure) {
  test::TempDir dir;
  rclone::Rclone r("rclone", dir / "rclone.conf");
  auto running = r.runner().start(Cancel::none(), {"version"});
  ASSERT_TRUE(running);
  (void)running->process().out()->readAll();
  // The process has ended, but `running` still exists, so killAll finds it in the runner's list
  // and its attempt has to fail with the logged message.
  ASSERT_TRUE(running->wait());
  log::Capture cap;
  r.runner().killAll(rclone::ProcessRole::Work);
  EXPECT_TRUE(cap.contains(fmt::format("[Rclone] Failed to kill rclone process {}: process already finished",
                                       running->process().pid())));
}

TEST(RcloneDriver, SignInCancelEndsOnlySignInProcesses) {
  test::TempDir dir;
  // The sleep keeps both processes alive well past the checks, so an early end can only come from
  // the cancel.
  auto standIn = script(dir, "rclone", "sleep 300");
  rclone::Rclone r(standIn.string(), dir / "rclone.conf");
  auto signIn = r.runner().start(Cancel::none(), {"config", "create", "box", "box"}, os::Output::Combined,
                                 rclone::ProcessRole::SignIn);
  auto copy = r.runner().start(Cancel::none(), {"copy", "a", "b"});  // any other rclone keeps running
  ASSERT_TRUE(signIn && copy);

  log::Capture cap;
  r.CancelExternalProviderOAuth();
  EXPECT_TRUE(cap.contains("[Rclone] Cancelling external provider OAuth flow"));
  auto st = signIn->process().wait(Cancel::none().withTimeout(10s));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->describe(), "signal: killed");
  // Checked after the sign-in process is known to be dead, so the cancel has already done its work
  // when the copy is found alive.
  EXPECT_TRUE(os::isProcessAlive(copy->process().pid()));
  EXPECT_FALSE(copy->process().exitStatus());
}

TEST(RcloneDriver, DestinationProbeAnswers) {
  test::TempDir dir;
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "full");
  test::writeFile(dir / "full" / "f.txt", "x");
  rclone::Rclone r("rclone", dir / "rclone.conf");
  struct Case {
    std::string dest;
    bool yes;
    std::string log;
  };
  // A missing folder and an empty one both answer yes, as neither holds anything to compare with;
  // a single file is enough for no.
  const Case cases[] = {
      {(dir / "missing").string(), true, " \u2192 not found, using --no-check-dest"},
      {(dir / "empty").string(), true, " \u2192 empty, using --no-check-dest"},
      {(dir / "full").string(), false, " \u2192 has content, standard check"},
  };
  for (const auto& c : cases) {
    log::Capture cap;
    EXPECT_EQ(rclone::checkDestinationEmpty(r.runner(), Cancel::none(), c.dest, 8s), c.yes) << c.dest;
    EXPECT_TRUE(cap.contains("[no-check-dest] " + c.dest + c.log)) << c.dest;
  }
}

TEST(RcloneDriver, DestinationProbeThatOutlivesItsLimitAnswersNo) {
  test::TempDir dir;
  // A stand-in that hangs with a child of its own, as a stuck listing would.
  auto standIn = script(dir, "rclone", "sleep 300; true");
  rclone::Rclone r(standIn.string(), dir / "rclone.conf");
  log::Capture cap;
  // The limit of 300 ms is far below the 300 second sleep. Running out of time counts as no, which
  // keeps rclone's normal check of the destination.
  EXPECT_FALSE(rclone::checkDestinationEmpty(r.runner(), Cancel::none(), "arvello:x", 300ms));
  EXPECT_TRUE(cap.contains("[no-check-dest] lsf arvello:x failed (deadline exceeded) \u2014 skipping --no-check-dest"));
}

}  // namespace
}  // namespace ozmir
