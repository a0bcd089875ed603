// The child-process layer against real programs (/bin/sh and friends).
#include "os/process.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "core/text.h"
#include "support/temp_dir.h"

namespace ozmir::os {
namespace {
using namespace std::chrono_literals;

// The streams stay separate unless a test asks otherwise. The process is not started here; that is
// left to start() or runToEnd().
Command shell(std::string script, Output output = Output::Separate) {
  return Command{.spec = {.program = "/bin/sh", .args = {"-c", std::move(script)}, .output = output}};
}

// readLine() answers on two levels: a failed read ends the outer loop, and an empty value inside a
// good result is the end of the stream. A blank line is neither and is kept.
std::vector<std::string> readLines(OutputStream* s) {
  std::vector<std::string> lines;
  while (auto line = s->readLine()) {
    if (!*line) break;
    lines.push_back(**line);
  }
  return lines;
}

// Polls until the process id is gone; a killed orphan is reaped by init a
// moment after the kill.
bool goneSoon(int64_t pid) {
  // Waits at most about 5 seconds, 500 rounds of 10 ms, and returns sooner once the process is
  // gone.
  for (int i = 0; i < 500 && isProcessAlive(pid); ++i) std::this_thread::sleep_for(10ms);
  return !isProcessAlive(pid);
}

TEST(Process, ReadsBothStreamsSeparatelyOrCombined) {
  auto cmd = shell("echo out1; echo err1 >&2; echo out2");
  ASSERT_TRUE(cmd.start());
  std::vector<std::string> err;
  // Standard error gets its own thread, because a child blocks once a pipe that nobody reads is
  // full. The join below must come before err is compared.
  std::jthread errReader([&] { err = readLines(cmd.process->err()); });
  auto out = readLines(cmd.process->out());
  errReader.join();
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1"}));
  auto st = cmd.process->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());

  auto combined = shell("echo a; echo b >&2; echo c", Output::Combined);
  auto r = runToEnd(combined);
  ASSERT_TRUE(r.asStatus());
  EXPECT_EQ(r.out, "a\nb\nc\n");
  // Combined output arrives on a single stream, so there is no error stream to ask for and callers
  // must expect null.
  EXPECT_EQ(combined.process->err(), nullptr);
}

TEST(Process, PacedOutputDeliversEveryLineInOrder) {
  // Bursts faster than the pace, pauses between them: both the full reads
  // and the waits after a drained pipe are taken.
  auto cmd = Command{.spec = {.program = "/bin/sh",
                              .args = {"-c", "seq 1 60000; sleep 0.05; seq 60001 120000; seq 1 3 >&2"},
                              .outputPace = 20ms}};
  // The first burst is about 340 KiB, well past the usual 64 KiB of a Linux pipe, so the child has
  // to wait for the reader along the way.
  ASSERT_TRUE(cmd.start());
  std::vector<std::string> err;
  std::jthread errReader([&] { err = readLines(cmd.process->err()); });
  auto out = readLines(cmd.process->out());
  errReader.join();
  ASSERT_TRUE(cmd.process->wait());
  // The size is settled first, so that the loop can compare each line with its index plus one.
  ASSERT_EQ(out.size(), 120000u);
  // FAIL leaves the test at the first wrong line; a single lost line would otherwise report every
  // line after it.
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] != std::to_string(i + 1)) FAIL() << "line " << i << " is " << out[i];
  EXPECT_EQ(err, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(Process, DeliversLongLinesCutWithAMarker) {
  // 600 KiB on one line, then a short line: the first comes cut to 512 KiB
  // with the count of dropped bytes, the second arrives intact.
  auto cmd = shell("head -c 614400 /dev/zero | tr '\\000' a; echo; echo next");
  ASSERT_TRUE(cmd.start());
  auto lines = readLines(cmd.process->out());
  ASSERT_TRUE(cmd.process->wait());
  ASSERT_EQ(lines.size(), 2u);
  // 512 KiB are 524288 bytes, so the marker counts 614400 - 524288 = 90112 dropped ones.
  EXPECT_EQ(lines[0], std::string(kMaxLineBytes, 'a') + truncationMarker(614400 - kMaxLineBytes));
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(cmd.process->out()->truncatedLines(), 1u);
}

TEST(Process, ReportsExitStatuses) {
  struct Case {
    const char* script;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"exit 0", 0, "exit status 0"},
      {"exit 3", 3, "exit status 3"},
      {"exit 42", 42, "exit status 42"},
      {"kill -9 $$", -1, "signal: killed"},
  };
  // status tells whether the run could be carried out, so it is good even for a killed child.
  // asStatus() is stricter and turns any code but 0 into an error. A child ended by a signal has
  // no exit code and shows -1.
  for (const auto& c : cases) {
    auto cmd = shell(c.script);
    auto r = runToEnd(cmd);
    ASSERT_TRUE(r.status) << c.script;
    EXPECT_EQ(r.exit.code, c.code) << c.script;
    EXPECT_EQ(r.exit.describe(), c.text);
    EXPECT_EQ(r.asStatus().has_value(), c.code == 0);
    // The exit status stays readable on the process after the run has ended.
    EXPECT_EQ(cmd.process->exitStatus()->code, c.code);
  }
}

TEST(Process, PassesEnvironmentAndWorkingFolder) {
  test::TempDir dir;
  auto pwd = shell("pwd");
  pwd.spec.workDir = dir.path();
  auto r = runToEnd(pwd);
  ASSERT_TRUE(r.asStatus());
  // The expected path is made canonical because a temporary folder may be reached through a
  // symbolic link, which pwd resolves here.
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");

  test::ScopedEnv inherited("OZ_TEST_VALUE", "inherited");
  // A program name without a slash is looked up on PATH.
  Command env{.spec = {.program = "env", .extraEnv = {"OZ_TEST_VALUE=extra", "OZ_TEST_LAST=1"}}};
  r = runToEnd(env);
  ASSERT_TRUE(r.asStatus());
  std::vector<std::string> lines = splitText(r.out, '\n');
  lines.pop_back();  // the empty text after the final line break
  // The extra entries end the environment and replace inherited ones.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "OZ_TEST_VALUE=extra");
  EXPECT_EQ(lines.back(), "OZ_TEST_LAST=1");
  // Exactly one entry may remain: with two of the same name, which one counts would depend on the
  // program reading them.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("OZ_TEST_VALUE="); }), 1);
}

// A full path and a bare name to be searched both fail in start() itself, with the program in the
// message, and leave the command unstarted.
TEST(Process, StartFailuresAreErrors) {
  for (std::string program : {"/nonexistent/program", "oz-no-such-program-anywhere"}) {
    Command cmd{.spec = {.program = program}};
    auto st = cmd.start();
    ASSERT_FALSE(st) << program;
    EXPECT_FALSE(cmd.started());
    EXPECT_NE(st.error().message().find(program), std::string::npos) << st.error().message();
  }
}

TEST(Process, WaitWithADeadlineKillsTheProcess) {
  auto cmd = shell("echo started; sleep 30");
  ASSERT_TRUE(cmd.start());
  // Reading the first line proves the script is running before the 200 ms begin, so the deadline
  // cannot hit a shell that is still starting.
  auto first = cmd.process->out()->readLine();
  ASSERT_TRUE(first && *first);
  auto st = cmd.process->wait(Cancel::none().withTimeout(200ms));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Timeout));
  // When wait() reports the timeout the child has already been killed and its status collected, so
  // both checks hold without polling.
  EXPECT_EQ(cmd.process->exitStatus()->describe(), "signal: killed");
  EXPECT_FALSE(isProcessAlive(cmd.process->pid()));
}

// The stop comes from another thread while wait() is blocking. The error kind sets a cancelled
// wait apart from one that ran out of time.
TEST(Process, WaitEndsOnCancellation) {
  auto cmd = shell("sleep 30");
  ASSERT_TRUE(cmd.start());
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto st = cmd.process->wait(Cancel(stop.get_token()));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Cancelled));
}

TEST(Process, KillEndsTheChildAndItsChildren) {
  // The shell starts a grandchild, reports its id, and waits for it.
  auto cmd = shell("sleep 300 & echo $!; wait");
  ASSERT_TRUE(cmd.start());
  auto line = cmd.process->out()->readLine();
  ASSERT_TRUE(line && *line);
  // $! is the id of the background sleep, printed by the shell.
  int64_t grandchild = std::stoll(**line);
  ASSERT_TRUE(isProcessAlive(grandchild));

  // kill() reaches the whole process group; ending just the shell would leave the sleep running
  // for 300 seconds.
  ASSERT_TRUE(cmd.process->kill());
  auto st = cmd.process->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->describe(), "signal: killed");
  // The grandchild is not a child of this process, so wait() cannot collect it and its end has to
  // be polled for.
  EXPECT_TRUE(goneSoon(grandchild));
  // Nothing of the group is left to kill.
  auto again = cmd.process->kill();
  // After wait() has collected the child, another kill is an error and not a silent success.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "process already finished");
}

TEST(Process, RunToEndKeepsOutputOfATimedOutRun) {
  auto cmd = shell("echo partial; echo oops >&2; sleep 30");
  auto r = runToEnd(cmd, Cancel::none().withTimeout(300ms));
  // The timeout sits in status, while the text read before the kill stays in out and err.
  ASSERT_FALSE(r.status);
  EXPECT_TRUE(r.status.error().is(ErrorKind::Timeout));
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(Process, KnowsWhichProcessesAreAlive) {
  EXPECT_TRUE(isProcessAlive(::getpid()));
  auto cmd = shell("exit 0");
  ASSERT_TRUE(runToEnd(cmd).asStatus());
  // The child has been collected by now; an exited child that nobody waited for would still hold
  // its id.
  EXPECT_FALSE(isProcessAlive(cmd.process->pid()));
  // To the POSIX kill call, 0 means the caller's own process group, so a plain probe with it would
  // succeed.
  EXPECT_FALSE(isProcessAlive(0));
}

TEST(Process, FindsProgramsOnPathSkippingOne) {
  test::TempDir dir;
  for (const char* sub : {"a", "b"}) {
    std::filesystem::create_directory(dir / sub);
    test::writeFile(dir / sub / "oz-tool", "#!/bin/sh\n");
    // The execute permission is what makes the file count as a program.
    std::filesystem::permissions(dir / sub / "oz-tool", std::filesystem::perms::owner_all);
  }
  std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  test::ScopedEnv env("PATH", path.c_str());
  EXPECT_EQ(findOnPath("oz-tool"), dir / "a" / "oz-tool");
  // Skipping the first hit continues the search in the later folders, so a program can find
  // another one of the same name behind itself.
  EXPECT_EQ(findOnPath("oz-tool", dir / "a" / "oz-tool"), dir / "b" / "oz-tool");
  EXPECT_EQ(findOnPath("oz-absent"), std::nullopt);
}

}  // namespace
}  // namespace ozmir::os
