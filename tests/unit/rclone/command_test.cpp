#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/settings.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"
#include "rclone/runner.h"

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

TEST(RunnerCommand, PutsConfigFirstAndThePortLast) {
  auto s = core::settings();
  s.rcloneAuthServerPort = "53999";
  core::setSettings(s);
  Runner r("/opt/rclone", "/data/rclone.conf");
  auto spec = r.spec({"config", "create", "box", "box", "client_secret", "s3cr3t"});
  EXPECT_EQ(spec.program, "/opt/rclone");
  // No remote-control flags: nothing uses rclone's remote control.
  EXPECT_EQ(spec.args,
            (Args{"--config", "/data/rclone.conf", "config", "create", "box", "box", "client_secret", "s3cr3t"}));
  EXPECT_EQ(spec.extraEnv.back(), "RCLONE_AUTH_SERVER_PORT=53999");
}

TEST(RunnerCommand, LogsEveryStartWithSecretsMasked) {
  Runner r("/nonexistent/rclone", "/data/rclone.conf");
  log::Capture cap;
  auto started = r.start(Cancel::none(), {"config", "create", "box", "box", "client_secret", "s3cr3t"});
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("failed to start rclone")) << started.error().message();
  EXPECT_TRUE(cap.contains(
      "[rclone] CMD: \"/nonexistent/rclone\" [--config /data/rclone.conf config create box box client_secret ********]"));
  for (const auto& line : cap.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
  // A failed start is never in the table.
  EXPECT_EQ(r.running(ProcessRole::Work), 0u);
}

TEST(RunnerCommand, ConcurrencyIsReadOnceAtConstruction) {
  auto s = core::settings();
  s.rcloneTransfers = 16;
  s.rcloneCheckers = 12;
  core::setSettings(s);
  Runner r("rclone", "rclone.conf");
  s.rcloneTransfers = 4;
  core::setSettings(s);
  EXPECT_EQ(r.concurrencyArgs(), (Args{"--transfers", "16", "--checkers", "12"}));
  EXPECT_EQ(Runner("rclone", "rclone.conf").concurrencyArgs(), (Args{"--transfers", "4", "--checkers", "12"}));
}

}  // namespace
}  // namespace ozmir::rclone
