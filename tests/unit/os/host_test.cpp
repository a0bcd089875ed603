/*
 * Exercises the platform layer against the real system: environment text, owner-only permissions,
 * an append-only log and local time. Most tests work in a temporary folder of their own. Calls
 * that report by text return an empty string on success, so the tests compare with "" and a
 * failure prints its reason. The permission checks are skipped under Wine, while the rest still
 * runs there.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include "core/path_utf8.h"
#include "support/temp_dir.h"

namespace ozmir::host {
namespace {
namespace fs = std::filesystem;

TEST(Host, EnvironmentValuesAreUtf8) {
  test::ScopedEnv set{"OZ_HOST_TEST", "café 日本"};
  EXPECT_EQ(envVar("OZ_HOST_TEST"), "café 日本");
  test::ScopedEnv unset{"OZ_HOST_TEST_UNSET", nullptr};
  EXPECT_FALSE(envVar("OZ_HOST_TEST_UNSET"));
}

TEST(Host, RestrictToOwnerLeavesOnlyTheOwner) {
  test::TempDir dir;
  fs::path file = dir / "secret.txt";
  test::writeFile(file, "x");
  fs::create_directory(dir / "folder");
  for (const fs::path& p : {file, dir / "folder"}) {
    SCOPED_TRACE(core::pathToUtf8(p));
    ASSERT_EQ(restrictToOwner(p), "");
    if (!runningUnderWine()) EXPECT_TRUE(isOwnerOnly(p));
  }
  // The owner can still use them.
  EXPECT_EQ(test::readFile(file), "x");
  // A restricted folder must still let its owner create files inside it.
  test::writeFile(dir / "folder" / "inside.txt", "y");
  EXPECT_EQ(test::readFile(dir / "folder" / "inside.txt"), "y");
}

TEST(Host, AppendOnlyFileAppendsOwnerOnlyUnderANonAsciiName) {
  test::TempDir dir;
  fs::path file = dir / "journal é.log";
  test::writeFile(file, "before\n");
  {
    // The inner scope destroys the writer before the file is read back.
    AppendOnlyFile f;
    ASSERT_EQ(f.open(file), "");
    f.write("one\n");
    f.write("two\n");
  }
  EXPECT_EQ(test::readFile(file), "before\none\ntwo\n");

  fs::path fresh = dir / "fresh.log";
  AppendOnlyFile f;
  ASSERT_EQ(f.open(fresh), "");
  if (!runningUnderWine()) EXPECT_TRUE(isOwnerOnly(fresh));
  // Opening creates a missing file but not a missing folder.
  EXPECT_NE(AppendOnlyFile().open(dir / "missing" / "x.log"), "");
}

TEST(Host, LocalTimeAgreesWithItsOffset) {
  // Whatever the zone: the fields are UTC shifted by the offset.
  for (std::time_t t : {std::time_t{0}, std::time_t{1765803782}, std::time_t{1751328000}}) {
    auto local = localTime(t);
    // With t = 0 and an offset of 3600 the shifted time is 3600, which read as UTC is 01:00, the
    // hour the local fields must show.
    std::time_t shifted = t + local.utcOffsetSeconds;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &shifted);
#else
    gmtime_r(&shifted, &utc);
#endif
    EXPECT_EQ(local.fields.tm_hour, utc.tm_hour);
    EXPECT_EQ(local.fields.tm_min, utc.tm_min);
    EXPECT_EQ(local.fields.tm_mday, utc.tm_mday);
    EXPECT_FALSE(local.zone.empty());
    // Zones reach at most 14 hours from UTC.
    EXPECT_LE(std::abs(local.utcOffsetSeconds), 14 * 3600);
  }
}

}  // namespace
}  // namespace ozmir::host
