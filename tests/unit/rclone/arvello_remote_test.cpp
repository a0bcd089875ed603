#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/logger.h"
#include "core/settings.h"
#include "host/host.h"
#include "rclone/rclone.h"
#include "support/temp_dir.h"

namespace ozmir::rclone {
namespace {
namespace fs = std::filesystem;

struct RemoteFixture : ::testing::Test {
  test::TempDir dir;
  Rclone r{"rclone", dir / "rclone.conf"};
  RemoteFixture() {
    auto s = core::settings();
    s.folderDelay = 15;
    s.maxConcurrency = 128;
    s.hydrationRetries = 2;
    core::setSettings(s);
    r.session().set({"acme.example", "secret-access", "secret-refresh", Time::fromUnix(1781524800), 60});
  }
  std::string block(const std::string& url, const std::string& root) {
    return "[arvello]\ntype = arvello\nbase_url = " + url + "\ntoken = " + r.arvelloRcloneToken() +
           "\nroot = " + root + "\nfolder_delay = 15\nmax_concurrency = 128\nhydration_retries = 2\n";
  }
};

TEST_F(RemoteFixture, TokenHasItsKeysInOrder) {
  EXPECT_EQ(r.arvelloRcloneToken(),
            "{\"access_token\":\"secret-access\",\"token_type\":\"Bearer\",\"refresh_token\":\"secret-refresh\","
            "\"expiry\":\"2026-06-15T12:00:00Z\",\"expires_in\":60}");
}

TEST_F(RemoteFixture, WritesTheRemoteIntoAMissingFileOwnerOnly) {
  log::Capture cap;
  ASSERT_TRUE(r.ConfigureArvelloRemote("https://acme.example", "42"));
  EXPECT_EQ(test::readFile(r.ConfigPath), block("https://acme.example", "42"));
  if (!host::runningUnderWine()) EXPECT_TRUE(host::isOwnerOnly(r.ConfigPath));
  EXPECT_TRUE(cap.contains("[rclone] Configuring remote 'arvello' host=\"acme.example\" root=\"42\""));
  for (const auto& line : cap.lines()) EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
}

TEST_F(RemoteFixture, ReplacesTheRemoteAndKeepsOtherSections) {
  test::writeFile(r.ConfigPath, "[gdrive]\ntype = drive\n[arvello]\nroot = 1\n[arvello]old\nx = 1\n[box]\ntype = box");
  ASSERT_TRUE(r.ConfigureArvelloRemote("https://acme.example/", "2"));
  ASSERT_TRUE(r.ConfigureArvelloRemote("https://acme.example/", "3"));
  EXPECT_EQ(test::readFile(r.ConfigPath),
            "[gdrive]\ntype = drive\n[box]\ntype = box\n" + block("https://acme.example/", "3"));
}

TEST_F(RemoteFixture, RefusesBadAddressesAndRoots) {
  struct Case {
    std::string url, root, error;
  };
  const Case cases[] = {
      {"acme.example", "1", "baseURL \"acme.example\" did not contain a host"},
      {"://acme", "1", "invalid Arvello baseURL \"://acme\": missing protocol scheme"},
      {"https://acme.example", "1\n[evil]", "invalid Arvello root id \"1\\n[evil]\": contains a line break"},
  };
  for (const auto& c : cases) {
    auto st = r.ConfigureArvelloRemote(c.url, c.root);
    ASSERT_FALSE(st) << c.url;
    EXPECT_EQ(st.error().message(), c.error);
  }
  EXPECT_FALSE(fs::exists(r.ConfigPath));
}

// The token upkeep rewrites the file every few minutes while the page may
// choose a destination: an edit that read the file before the other wrote
// it must not write the old destination back.
TEST_F(RemoteFixture, ConcurrentEditsOfTheFileLoseNothing) {
  ASSERT_TRUE(r.ConfigureArvelloRemote("https://acme.example", "0"));
  std::atomic<int> rewrites{0}, failures{0};
  std::jthread upkeep([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (!r.UpdateArvelloTokenInConfig()) ++failures;
      if (!r.injectTokenIntoConfig("box", "{\"access_token\":\"b\"}")) ++failures;
      ++rewrites;
    }
  });
  for (int root = 1; root <= 40; ++root) {
    ASSERT_TRUE(r.ConfigureArvelloRemote("https://acme.example", std::to_string(root)));
    // Let the other edits go round twice: one that began before the
    // destination was written has ended by then.
    for (int seen = rewrites.load(); rewrites.load() < seen + 2;) std::this_thread::yield();
    // Read as the program's own readers do, under the file's lock: on
    // Windows a read that meets the replacement of the file sees nothing.
    std::string conf;
    {
      std::lock_guard fileLock(r.configFileMu);
      conf = test::readFile(r.ConfigPath);
    }
    ASSERT_NE(conf.find("\nroot = " + std::to_string(root) + "\n"), std::string::npos) << "round " << root;
  }
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ozmir::rclone
