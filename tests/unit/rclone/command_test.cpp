#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/settings.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {
namespace {
using Args = std::vector<std::string>;

TEST(CommandLine, MasksClientSecrets) {
  EXPECT_EQ(maskSecretArgs({"config", "create", "box", "box", "client_id", "id", "client_secret", "s3cr3t"}),
            (Args{"config", "create", "box", "box", "client_id", "id", "client_secret", kSecretMask}));
  EXPECT_EQ(maskSecretArgs({"client_secret=s3cr3t", "client_secret"}),
            (Args{std::string("client_secret=") + kSecretMask, "client_secret"}));
  EXPECT_EQ(formatArgList({"a", "b c"}), "[a b c]");
}

TEST(NewCmd, PutsConfigFirstAndThePortLast) {
  auto s = core::settings();
  s.rcloneAuthServerPort = "53999";
  core::setSettings(s);
  Rclone r("/opt/rclone", "/data/rclone.conf");
  log::Capture cap;
  auto cmd = r.newCmd({"config", "create", "box", "box", "client_secret", "s3cr3t"});
  EXPECT_EQ(cmd.spec.program, "/opt/rclone");
  // No remote-control flags: nothing uses rclone's remote control.
  EXPECT_EQ(cmd.spec.args,
            (Args{"--config", "/data/rclone.conf", "config", "create", "box", "box", "client_secret", "s3cr3t"}));
  EXPECT_EQ(cmd.spec.extraEnv.back(), "RCLONE_AUTH_SERVER_PORT=53999");
  EXPECT_FALSE(cmd.started());
  EXPECT_TRUE(
      cap.contains("[rclone] CMD: \"/opt/rclone\" [--config /data/rclone.conf config create box box client_secret ********]"));
  for (const auto& line : cap.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
}

TEST(NewCmd, ConcurrencyIsReadOnceAtConstruction) {
  auto s = core::settings();
  s.rcloneTransfers = 16;
  s.rcloneCheckers = 12;
  core::setSettings(s);
  Rclone r("rclone", "rclone.conf");
  s.rcloneTransfers = 4;
  core::setSettings(s);
  EXPECT_EQ(r.rcloneConcurrencyArgs(), (Args{"--transfers", "16", "--checkers", "12"}));
  EXPECT_EQ(Rclone("rclone", "rclone.conf").rcloneConcurrencyArgs(), (Args{"--transfers", "4", "--checkers", "12"}));
}

TEST(NewCmd, AFailedStartIsNeverTracked) {
  Rclone r("/nonexistent/rclone", "rclone.conf");
  auto cmd = r.newCmd({"version"});
  ASSERT_FALSE(cmd.start());
  r.trackProcess(cmd);
  r.trackAuthProcess(cmd);
  r.untrackProcess(cmd);
  std::lock_guard lock(r.mu);
  EXPECT_TRUE(r.processes.empty());
  EXPECT_TRUE(r.authProcesses.empty());
}

TEST(KillAll, WithNothingTrackedLogsOneLine) {
  Rclone r("rclone", "rclone.conf");
  log::Capture cap;
  r.KillAllRcloneProcesses();
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"[Rclone] Killing tracked rclone processes on app shutdown"});
}

}  // namespace
}  // namespace ozmir::rclone
