/*
 * Checks how a log entry is laid out, cleaned, shortened and written. Formatting and cleaning are
 * tested as plain functions with exact expected text. Other tests send messages through the
 * logging macro and read them back from a file or from an in-memory capture. The rule behind most
 * of them is that one message gives exactly one line, whatever it contains and however many
 * threads are writing.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "host/host.h"

namespace ozmir::log {
namespace {

TEST(Logger, LineFormat) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December. With tm_isdst at -1, mktime
  // works out daylight saving itself.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
#ifdef _WIN32
  // The C runtime's mktime follows TZ, Windows' own zone does not: go
  // through the zone the log uses.
  std::time_t utc = _mkgmtime(&tm);
  auto when = std::chrono::system_clock::from_time_t(utc - host::localTime(utc).utcOffsetSeconds);
#else
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
#endif
  EXPECT_EQ(formatLine(when, "/src/app/main.cpp", 42, "[main] Starting OzmirImport"),
            "2026/12/05 09:07:03 main.cpp:42: [main] Starting OzmirImport\n");
  // A message that already ends in a line break does not get a second one.
  EXPECT_EQ(formatLine(when, "x.cpp", 1, "ends\n"), "2026/12/05 09:07:03 x.cpp:1: ends\n");
}

TEST(Logger, ManyThreadsWriteWholeLines) {
  test::TempDir dir;
  ASSERT_TRUE(openLogFile(dir / "app.log"));
  constexpr int kThreads = 8, kLines = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) OZ_LOG("[test] thread={} line={} {}", t, i, std::string(200, 'x'));
      });
  }
  closeLog();
  std::istringstream in(test::readFile(dir / "app.log"));
  std::string line;
  int count = 0;
  // The first line is the session marker, which does not have the shape of the entries and is not
  // counted.
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with("=== Starting new session ===")) << line;
  // The thread number is matched as one digit, which fits 8 threads but not more than 10. The 200
  // x's make entries long enough for mixed writes to break the match.
  const RE2 shape(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d logger_test\.cpp:\d+: \[test\] thread=\d line=\d+ x{200})");
  while (std::getline(in, line)) {
    ++count;
    ASSERT_TRUE(RE2::FullMatch(line, shape)) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(Logger, CaptureSeesMessages) {
  Capture cap;
  OZ_LOG("[AUDIT] file status=copied provider={}", 3);
  EXPECT_TRUE(cap.contains("[AUDIT] file status=copied provider=3"));
}

TEST(Logger, EntryTextKeepsOneLineAndCutsLongValues) {
  struct Case {
    std::string message;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"[App] plain text \u00e9 with\ttab", 100, "[App] plain text \u00e9 with\ttab"},
      {"title=x\n2026/12/05 09:07:03 a.cpp:1: [AUDIT] forged", 100,
       "title=x\\n2026/12/05 09:07:03 a.cpp:1: [AUDIT] forged"},
      {"a\rb\x01" "c\x7f\x1b[2J", 100, "a\\rb\\x01c\\x7f\\x1b[2J"},
      {"ends with one line break\n", 100, "ends with one line break"},
      {"two\n\n", 100, "two\\n"},
      {std::string(40, 'p'), 10, "pppppppppp ... [30 more bytes]"},
      // Never half a character: the cut goes back to the start of "\u00e9".
      {"abcdefghi\u00e9z", 10, "abcdefghi ... [3 more bytes]"},
  };
  for (const auto& c : cases) EXPECT_EQ(entryText(c.message, c.limit), c.want) << c.message;
}

TEST(Logger, AnEntryIsOneLineWhateverItsMessage) {
  Capture cap;
  std::string huge(5 * kMaxLogMessage, 'n');
  OZ_LOG("[App] ShowSaveDialog: title={}", "t\n2026/12/05 09:07:03 x.cpp:1: [AUDIT] forged");
  OZ_LOG("[auth] platform={}", huge);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[App] ShowSaveDialog: title=t\\n2026/12/05 09:07:03 x.cpp:1: [AUDIT] forged");
  // The 64 leaves room for the note about the omitted bytes, which comes on top of the limit.
  EXPECT_LT(lines[1].size(), kMaxLogMessage + 64);
  // The text is pure ASCII, so the cut falls exactly on the limit. The prefix has 16 bytes, which
  // leaves four times the limit plus 16 as the reported number.
  const std::size_t whole = std::string_view("[auth] platform=").size() + huge.size();
  EXPECT_TRUE(lines[1].ends_with(fmt::format("[{} more bytes]", whole - kMaxLogMessage))) << lines[1].substr(kMaxLogMessage - 10);
}

}  // namespace
}  // namespace ozmir::log
