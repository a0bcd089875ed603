// The end-of-run line both copies log.
#include "transfer/run_summary.h"

#include <gtest/gtest.h>

namespace ozmir::transfer {
namespace {

using namespace std::chrono_literals;

// Rounds to the nearest second, so 400ms is 0s and 600ms is 1s, then leaves out units that are
// zero: 7260s is 2h1m. A negative time shows as 0s.
TEST(RunSummary, ElapsedTimeInWholeUnits) {
  struct Case {
    std::chrono::steady_clock::duration d;
    const char* want;
  } cases[] = {
      {0s, "0s"}, {400ms, "0s"}, {600ms, "1s"}, {59s, "59s"}, {60s, "1m"},
      {3723s, "1h2m3s"}, {3600s, "1h"}, {7260s, "2h1m"}, {-5s, "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatElapsed(c.d), c.want) << c.want;
}

TEST(RunSummary, OneLineForEitherCopy) {
  // The mean uses the exact time and the copied files only: 3 / 1.5 = 2.00, although the elapsed
  // time prints as 2s.
  EXPECT_EQ(runSummaryLine({.transfers = 16, .checkers = 8, .filesOk = 3, .filesFailed = 1, .elapsed = 1500ms,
                            .rateLimitEvents = 2}),
            "[transfer] run summary: transfers=16 checkers=8 | files_ok=3 files_failed=1 | elapsed=2s mean=2.00 "
            "files/s | 429_events=2");
  // No time passed: no mean.
  EXPECT_EQ(runSummaryLine({.transfers = 4, .checkers = 8, .filesOk = 5}),
            "[transfer] run summary: transfers=4 checkers=8 | files_ok=5 files_failed=0 | elapsed=0s mean=0.00 "
            "files/s | 429_events=0");
}

}  // namespace
}  // namespace ozmir::transfer
