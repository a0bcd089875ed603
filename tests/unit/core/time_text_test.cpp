/*
 * Pins the local zone to UTC+05:30, writes instants as catalogue text and reads text back into
 * instants. Formatting depends on that zone, while parsing takes the offset from the text itself.
 * The fixture sets the zone before each test body, so the expected strings do not depend on the
 * machine's own setting.
 */
#include "core/time_text.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "support/temp_dir.h"

namespace ozmir {
namespace {

class TimeTextTest : public ::testing::Test {
protected:
  // A zone with a half-hour offset catches offset arithmetic mistakes.
  test::ScopedEnv tz_{"TZ", "Asia/Kolkata"};
#ifdef _WIN32
  // Windows takes the zone from the system, not from TZ: scripts/windows-test
  // starts wine in India Standard Time.
  void SetUp() override {
    // 19800 is 5 * 3600 + 30 * 60. In another zone the expected strings could not match, so the
    // test is skipped.
    if (host::localTime(0).utcOffsetSeconds != 19800) GTEST_SKIP() << "the system zone is not UTC+05:30";
  }
#else
  // tz_ is constructed before SetUp runs, so tzset() already reads the new TZ here.
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
#endif
};

TEST_F(TimeTextTest, WritesLocalTimeWithOffsetAndZone) {
  Time t = Time::fromUnix(1765803782, 500'000'000);  // 2025-12-15 13:03:02.5 UTC
  // 13:03:02 UTC plus 5:30 is 18:33:02. Trailing zeros of the fraction are dropped, but leading
  // ones stay, as the 123 ns case shows.
  EXPECT_EQ(formatCatalogueTime(t), "2025-12-15 18:33:02.5 +0530 IST");
  EXPECT_EQ(formatCatalogueTime(Time::fromUnix(1765803782)), "2025-12-15 18:33:02 +0530 IST");
  EXPECT_EQ(formatCatalogueTime(Time::fromUnix(1765803782, 123)), "2025-12-15 18:33:02.000000123 +0530 IST");
}

TEST_F(TimeTextTest, ZeroTime) {
  EXPECT_TRUE(Time{}.isZero());
  // The zero time is written in UTC, not in the local zone.
  EXPECT_EQ(formatCatalogueTime(Time{}), "0001-01-01 00:00:00 +0000 UTC");
  auto back = parseCatalogueTime("0001-01-01 00:00:00 +0000 UTC");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isZero());
  EXPECT_TRUE(parseCatalogueTime("")->isZero());
}

TEST_F(TimeTextTest, ReadsEveryStoredForm) {
  const Time want = Time::fromUnix(1765803782, 500'000'000);
  const Time whole = Time::fromUnix(1765803782);
  // The rows with a fraction name one instant: 18:33:02.5 less 5:30, 14:03:02.5 less 1:00 and
  // 08:03:02.5 plus 5:00 all give 13:03:02.5 UTC. The "m=" tail does not change it.
  struct Case {
    const char* text;
    Time want;
  } cases[] = {
      {"2025-12-15 18:33:02.5 +0530 IST", want},
      {"2025-12-15 18:33:02.5 +0530 IST m=+0.001234567", want},
      {"2025-12-15 14:03:02.5 +0100 CET m=-12.000000001", want},
      {"2025-12-15 13:03:02", whole},  // SQLite's CURRENT_TIMESTAMP, UTC
      {"2025-12-15T13:03:02.5Z", want},
      {"2025-12-15T08:03:02.500-05:00", want},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseCatalogueTime(c.text);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(TimeTextTest, RoundTripsThroughText) {
  // The third value lies before 1970, with negative seconds and a positive nanosecond part.
  for (Time t : {Time::now(), Time::fromUnix(0), Time::fromUnix(-86400 * 365, 7), Time::fromUnix(4102444800)}) {
    auto back = parseCatalogueTime(formatCatalogueTime(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
  }
}

TEST_F(TimeTextTest, RejectsGarbage) {
  // In turn: month 13, no time of day, an offset without minutes, and a point without digits.
  for (const char* text : {"yesterday", "2025-13-01 00:00:00", "2025-12-15", "2025-12-15 13:03:02 +05",
                           "2025-12-15 13:03:02.x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseCatalogueTime(text));
  }
}

TEST(Rfc3339, Utc) { EXPECT_EQ(formatRfc3339(Time::fromUnix(1765803782, 250'000'000)), "2025-12-15T13:03:02.25Z"); }

}  // namespace
}  // namespace ozmir
