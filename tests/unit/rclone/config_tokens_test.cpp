#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/settings.h"
#include "rclone/rclone.h"
#include "support/temp_dir.h"

namespace ozmir::rclone {
namespace {

struct TokenFixture : ::testing::Test {
  test::TempDir dir;
  Rclone r{"rclone", dir / "rclone.conf"};
  void write(const std::string& text) { test::writeFile(r.ConfigPath, text); }
  std::string read() { return test::readFile(r.ConfigPath); }
};

TEST_F(TokenFixture, InjectReplacesOnlyTheTokenLine) {
  write("[onedrive]\ntype = onedrive\ntoken_url = https://login/token\ntoken = {\"old\":1}\n\n[box]\ntoken = {}\n");
  ASSERT_TRUE(r.injectTokenIntoConfig("onedrive", R"({"access_token":"new"})"));
  EXPECT_EQ(read(),
            "[onedrive]\ntype = onedrive\ntoken_url = https://login/token\ntoken = {\"access_token\":\"new\"}\n\n"
            "[box]\ntoken = {}\n");
}

TEST_F(TokenFixture, InjectFindsTheSectionByItsExactName) {
  struct Case {
    const char* name;
    std::string kind;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"google drive prefers gdrive-oauth", "gdrive", "[gdrive]\ntoken = a\n[gdrive-oauth]\ntoken = b\n",
       "[gdrive]\ntoken = a\n[gdrive-oauth]\ntoken = T\n"},
      {"else the gdrive section", "gdrive", "[gdrive-mydrive]\ntoken = a\n[gdrive]\ntoken = b\n",
       "[gdrive-mydrive]\ntoken = a\n[gdrive]\ntoken = T\n"},
      {"an indented header counts", "box", "[boxes]\ntoken = a\n  [box]\ntoken = b\n",
       "[boxes]\ntoken = a\n  [box]\ntoken = T\n"},
      {"no token line, none added", "box", "[box]\ntype = box\n", "[box]\ntype = box\n"},
      {"no section", "dropbox", "[box]\ntoken = a", "[box]\ntoken = a"},
  };
  for (const auto& c : cases) {
    write(c.in);
    ASSERT_TRUE(r.injectTokenIntoConfig(c.kind, "T")) << c.name;
    EXPECT_EQ(read(), c.want) << c.name;
  }
}

TEST_F(TokenFixture, InjectRunsTheDriveMigrationFirstAndFailsOnAMissingFile) {
  auto s = core::settings();
  s.gdriveSharedDrives = true;
  core::setSettings(s);
  int migrations = 0;
  r.hooks.migrateGoogleDriveLayout = [&]() -> Result<bool> {
    ++migrations;
    return fail("no drive");
  };
  log::Capture cap;
  auto st = r.injectTokenIntoConfig("gdrive", "T");
  EXPECT_EQ(migrations, 1);
  EXPECT_TRUE(cap.contains("[rclone] injectTokenIntoConfig: Google Drive migration failed: no drive"));
  ASSERT_FALSE(st);  // the file does not exist
  EXPECT_FALSE(std::filesystem::exists(r.ConfigPath));

  write("[box]\ntoken = a\n");
  EXPECT_FALSE(r.injectTokenIntoConfig("box", "{}\n[evil]\ntype = local"));
  EXPECT_EQ(read(), "[box]\ntoken = a\n");
}

TEST_F(TokenFixture, UpdatesThePlatformToken) {
  r.session().set({"acme.example", "AT", "RT", Time::fromUnix(1781524800, 500000000), 3600});
  write("[gdrive]\ntoken = keep\n[arvello]\ntype = arvello\ntoken_type = x\ntoken = {}\nroot = 7\n");
  ASSERT_TRUE(r.UpdateArvelloTokenInConfig());
  EXPECT_EQ(read(),
            "[gdrive]\ntoken = keep\n[arvello]\ntype = arvello\ntoken_type = x\ntoken = "
            "{\"access_token\":\"AT\",\"token_type\":\"Bearer\",\"refresh_token\":\"RT\","
            "\"expiry\":\"2026-06-15T12:00:00.5Z\",\"expires_in\":3600}\nroot = 7\n");
}

TEST_F(TokenFixture, UpdateWithoutATokenLineOrFileChangesNothing) {
  log::Capture cap;
  EXPECT_FALSE(r.UpdateArvelloTokenInConfig());
  EXPECT_TRUE(cap.contains("[rclone] UpdateArvelloTokenInConfig: failed to read "));
  write("[arvello]\ntype = arvello\n[box]\ntoken = {}\n");
  EXPECT_TRUE(r.UpdateArvelloTokenInConfig());
  EXPECT_EQ(read(), "[arvello]\ntype = arvello\n[box]\ntoken = {}\n");
  EXPECT_TRUE(cap.contains("did not find token line in [arvello] section of "));
}

TEST_F(TokenFixture, PersistTokenHandsOnlySourceKindsOn) {
  std::vector<std::string> saved;
  r.hooks.saveProviderToken = [&](const std::string& name, const std::string& kind, const std::string& out) {
    saved.push_back(name + "|" + kind + "|" + out);
    return ok();
  };
  ASSERT_TRUE(r.persistToken("gdrive", "token = {}"));
  ASSERT_TRUE(r.persistToken("local", "x"));
  ASSERT_TRUE(r.persistToken("arvello", "x"));
  EXPECT_EQ(saved, std::vector<std::string>{"Google Drive|gdrive|token = {}"});
}

}  // namespace
}  // namespace ozmir::rclone
