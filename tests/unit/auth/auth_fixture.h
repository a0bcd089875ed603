#pragma once
// An Auth over a real catalogue file and an Rclone whose rclone.conf lives in
// the same temporary folder.
#include <gtest/gtest.h>

#include <stop_token>

#include "auth/auth.h"
#include "core/shell_context.h"
#include "rclone/rclone.h"
#include "unit/catalogue/catalogue_fixture.h"

namespace ozmir::test {

struct AuthTest : ::testing::Test, Catalogue {
  rclone::Rclone rc{"rclone", dir / "rclone.conf"};
  auth::Auth auth{&repo, &rc};

  void addConfig(const std::string& label, const std::string& access, const std::string& refresh,
                 Time expires = Time::now().plus(std::chrono::hours(1))) {
    catalogue::Config c;
    c.AccountLabel = label;
    c.AccessToken = access;
    c.RefreshToken = refresh;
    c.TokenIssuedAt = Time::now();
    c.TokenExpires = expires;
    auto st = repo.UpsertConfig(Cancel::none(), c);
    ASSERT_TRUE(st) << st.error().message();
  }

  catalogue::Config config() {
    auto c = repo.FirstConfig(Cancel::none());
    EXPECT_TRUE(c) << c.error().message();
    return c.value_or(catalogue::Config{});
  }
};

// A window-shell context whose end the test decides.
struct TestShell : ShellContext {
  std::stop_source stop;
  Cancel cancel() const override { return Cancel(stop.get_token()); }
  void emitEvent(std::string_view, const nlohmann::json&) override {}
};

}  // namespace ozmir::test
