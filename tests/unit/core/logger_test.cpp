#include "core/logger.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace ozmir::log {
namespace {

TEST(Logger, LineFormat) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(formatLine(when, "/src/app/main.cpp", 42, "[main] Starting OzmirImport"),
            "2026/12/05 09:07:03 main.cpp:42: [main] Starting OzmirImport\n");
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
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with("=== Starting new session ===")) << line;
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

}  // namespace
}  // namespace ozmir::log
