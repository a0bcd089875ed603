/*
 * Drives SleepPrevention with a fake inhibitor that counts its calls. SleepPrevention owns the
 * inhibitor, so the counters live in each test and are reached through pointers. They are atomic
 * because the monitor asserts again while the test's own thread sleeps or reads them.
 */
#include "housekeeping/sleep_prevention.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/logger.h"

namespace ozmir::housekeeping {
namespace {

struct CountingInhibitor : os::SleepInhibitor {
  std::atomic<int>* prevents;
  std::atomic<int>* allows;
  bool failFirst;
  CountingInhibitor(std::atomic<int>* p, std::atomic<int>* a, bool f) : prevents(p), allows(a), failFirst(f) {}
  Status preventSleep() override {
    ++*prevents;
    // The count is raised before this comparison, so 1 means the first call; later calls succeed.
    if (failFirst && *prevents == 1) return fail("no execution state");
    return {};
  }
  Status allowSleep() override {
    ++*allows;
    return {};
  }
};

TEST(SleepPrevention, StartTwiceAssertsOnceAndStopRestores) {
  std::atomic<int> prevents{0}, allows{0};
  // With an hour between reassertions the monitor adds no call during the test, so the count of 1
  // comes from the two Start calls alone.
  SleepPrevention sp(std::make_unique<CountingInhibitor>(&prevents, &allows, false), std::chrono::hours(1));
  sp.Start();
  sp.Start();
  EXPECT_TRUE(sp.active());
  EXPECT_EQ(prevents, 1);
  sp.Stop();
  sp.Stop();
  EXPECT_FALSE(sp.active());
  EXPECT_EQ(allows, 1);
}

TEST(SleepPrevention, StopWithoutStartTouchesNothing) {
  std::atomic<int> prevents{0}, allows{0};
  {
    SleepPrevention sp(std::make_unique<CountingInhibitor>(&prevents, &allows, false));
    sp.Stop();
  }
  // Read after the block so that the destructor is covered too: it must not release what was never
  // asserted.
  EXPECT_EQ(prevents, 0);
  EXPECT_EQ(allows, 0);
}

TEST(SleepPrevention, MonitorReassertsUntilStopped) {
  std::atomic<int> prevents{0}, allows{0};
  SleepPrevention sp(std::make_unique<CountingInhibitor>(&prevents, &allows, false), std::chrono::milliseconds(5));
  sp.Start();
  while (prevents < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sp.Stop();
  int after = prevents;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The 30 ms wait spans about six periods of 5 ms, so a monitor still running after Stop would
  // raise the count.
  EXPECT_EQ(prevents, after);
}

TEST(SleepPrevention, AFailedFirstAssertionIsLoggedAndLeavesItInactive) {
  std::atomic<int> prevents{0}, allows{0};
  log::Capture cap;
  SleepPrevention sp(std::make_unique<CountingInhibitor>(&prevents, &allows, true), std::chrono::hours(1));
  sp.Start();
  EXPECT_FALSE(sp.active());
  EXPECT_TRUE(cap.contains("[ERROR] [sleep_prevention] Failed to prevent sleep: no execution state"));
}

TEST(SleepPrevention, RealInhibitorIsQuietWithoutABus) {
  auto sp = NewSleepPrevention();
  sp->Start();
  EXPECT_TRUE(sp->active());
  sp->Stop();
}

}  // namespace
}  // namespace ozmir::housekeeping
