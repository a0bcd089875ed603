/*
 * Checks how settings are read from a JSON file and combined with environment variables. The
 * loader returns what the file said, with zero or empty text for what it did not say, and may
 * write a completed file back. The environment helpers then choose in a fixed order: a usable
 * variable, the file's value, the default. The last test runs both stages together.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace ozmir::core {
namespace {
using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// The defaults go into the file, but the returned values stay zero and empty. Zero means "not set"
// to envOrSettingsInt, which then supplies the default itself.
TEST(LoadAppSettings, MissingFileWritesDefaultsAndReturnsZero) {
  TempDir dir;
  AppSettings s = loadAppSettings(dir.path());
  EXPECT_EQ(s.RcloneTransfers, 0);
  EXPECT_EQ(s.RcloneLogLevel, "");
  EXPECT_EQ(readFile(dir / "settings.json"),
            "{\n  \"rclone_transfers\": 16,\n  \"rclone_checkers\": 12,\n  \"rclone_log_level\": \"INFO\",\n"
            "  \"folder_delay\": 15,\n  \"max_concurrency\": 128,\n  \"hydration_retries\": 2\n}\n");
}

// Missing keys cause the rewrite. It keeps the 32, turns the zero into 12, adds what is absent and
// drops the unknown key, which leaves six.
TEST(LoadAppSettings, IncompleteFileIsRewrittenWithDefaultsAndKnownKeysOnly) {
  TempDir dir;
  writeFile(dir / "settings.json", R"({"rclone_transfers": 32, "rclone_checkers": 0, "extra": true})");
  AppSettings s = loadAppSettings(dir.path());
  EXPECT_EQ(s.RcloneTransfers, 32);
  auto j = nlohmann::json::parse(readFile(dir / "settings.json"));
  EXPECT_EQ(j.size(), 6u);
  EXPECT_EQ(j["rclone_transfers"], 32);
  EXPECT_EQ(j["rclone_checkers"], 12);
  EXPECT_EQ(j["rclone_log_level"], "INFO");
  EXPECT_EQ(j["hydration_retries"], 2);
  EXPECT_FALSE(j.contains("extra"));
}

// All six keys are present, so nothing is filled in: the zero is returned as it stands and the
// file keeps its exact bytes.
TEST(LoadAppSettings, CompleteFileIsNeverRewrittenWhateverItsValues) {
  TempDir dir;
  const std::string text =
      R"({"rclone_transfers":8,"rclone_checkers":0,"rclone_log_level":"","folder_delay":1,"max_concurrency":2,"hydration_retries":3})";
  writeFile(dir / "settings.json", text);
  AppSettings s = loadAppSettings(dir.path());
  EXPECT_EQ(s.RcloneTransfers, 8);
  EXPECT_EQ(s.RcloneCheckers, 0);
  EXPECT_EQ(readFile(dir / "settings.json"), text);
}

// One value of the wrong type rejects the whole file: "16" is a string and 1.5 is no integer.
// Unlike an incomplete file, such a file is not replaced by defaults.
TEST(LoadAppSettings, UnparsableFilesGiveZeroAndStayUntouched) {
  for (std::string text : {R"({"rclone_transfers": "16"})", "{not json", R"([1,2])", R"({"folder_delay": 1.5})"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    writeFile(dir / "settings.json", text);
    AppSettings s = loadAppSettings(dir.path());
    EXPECT_EQ(s.RcloneTransfers, 0);
    EXPECT_EQ(s.FolderDelay, 0);
    EXPECT_EQ(readFile(dir / "settings.json"), text);
  }
}

// The variable counts only if all of it, after trimming, is a positive number: " 7 " gives 7, but
// "12abc", "0" and "-3" are passed over. The file's value must be positive too, so -1 leads to the
// default 16.
TEST(EnvOrSettingsInt, VariableThenFileThenDefault) {
  struct Case {
    const char* env;
    int file;
    int want;
  } cases[] = {
      {"32", 20, 32}, {" 7 ", 20, 7}, {"many", 20, 20}, {"0", 20, 20}, {"-3", 20, 20},
      {"12abc", 0, 16}, {nullptr, 0, 16}, {nullptr, -1, 16}, {"", 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "<unset>");
    ScopedEnv env("AV_TEST_INT", c.env);
    EXPECT_EQ(envOrSettingsInt("AV_TEST_INT", c.file, 16), c.want);
  }
}

// Case and surrounding blanks do not matter. "maybe" appears with both defaults to show that an
// unknown word leaves the decision to the default.
TEST(EnvOrDefaultBool, Words) {
  struct Case {
    const char* env;
    bool def;
    bool want;
  } cases[] = {
      {"  OFF ", true, false}, {"No", true, false}, {"0", true, false}, {"false", true, false},
      {"on", false, true},     {"YES", false, true}, {"1", false, true}, {"TRUE", false, true},
      {"maybe", true, true},   {"maybe", false, false}, {"", true, true}, {nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "<unset>");
    ScopedEnv env("AV_TEST_BOOL", c.env);
    EXPECT_EQ(envOrDefaultBool("AV_TEST_BOOL", c.def), c.want);
  }
}

// A value made only of blanks is empty after trimming and so gives the default.
TEST(EnvOrDefault, TrimsAndTreatsBlankAsUnset) {
  {
    ScopedEnv env("AV_TEST_TEXT", "  value \n");
    EXPECT_EQ(envOrDefault("AV_TEST_TEXT", "d"), "value");
  }
  {
    ScopedEnv env("AV_TEST_TEXT", "   ");
    EXPECT_EQ(envOrDefault("AV_TEST_TEXT", "d"), "d");
  }
}

TEST(ResolveSettings, LogLevelFromFileThenVariable) {
  TempDir dir;
  writeFile(dir / "settings.json", R"({"rclone_log_level": "DEBUG", "rclone_transfers": 20})");
  {
    // "lots" is no number, so the 20 from the file is used. The number of checkers is in neither
    // place and falls back to 12.
    ScopedEnv transfers("AV_RCLONE_TRANSFERS", "lots");
    Settings s = resolveSettings(dir.path());
    EXPECT_EQ(s.rcloneLogLevel, "DEBUG");
    EXPECT_EQ(s.rcloneTransfers, 20);
    EXPECT_EQ(s.rcloneCheckers, 12);
    EXPECT_EQ(s.msTenantId, "common");
    EXPECT_EQ(s.rcloneAuthServerPort, "53682");
  }
  {
    // The file still says DEBUG, but the variable wins, with its blanks removed.
    ScopedEnv level("AV_RCLONE_LOG_LEVEL", " NOTICE ");
    EXPECT_EQ(resolveSettings(dir.path()).rcloneLogLevel, "NOTICE");
  }
}

}  // namespace
}  // namespace ozmir::core
