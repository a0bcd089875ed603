#include "core/worker_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "core/cancel.h"

namespace ozmir {
namespace {
using namespace std::chrono_literals;

// What a worker touches must outlive it: the owner's end waits for every
// worker, and a worker still waiting is told to stop first.
TEST(WorkerGroup, TheOwnersEndStopsAndJoinsEveryWorker) {
  std::atomic<int> ended{0};
  {
    WorkerGroup group;
    for (int i = 0; i < 3; ++i)
      group.start([&](std::stop_token stop) {
        Cancel(stop).sleepFor(1h);
        ++ended;
      });
  }
  EXPECT_EQ(ended.load(), 3);
}

TEST(WorkerGroup, NothingStartsOnceStopped) {
  WorkerGroup group;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(group.start([&](std::stop_token) { ran = true; }));
  group.stopAndJoin();
  EXPECT_TRUE(ran.load());
  ran = false;
  EXPECT_FALSE(group.start([&](std::stop_token) { ran = true; }));
  EXPECT_FALSE(ran.load());
}

// The address space of this process in KiB (each thread that was never
// joined keeps its stack mapped).
long virtualKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmSize:") {
      in >> value;
      break;
    }
  }
  return value;
}

// A long-lived owner starts many short workers: they are joined as it goes.
TEST(WorkerGroup, ManyShortWorkersDoNotPileUp) {
  WorkerGroup group;
  std::atomic<int> ran{0};
  const long before = virtualKiB();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(group.start([&](std::stop_token) { ++ran; }));
    while (ran.load() <= i) std::this_thread::yield();
  }
  // A thousand unjoined stacks would be gigabytes.
  EXPECT_LT(virtualKiB() - before, 512 * 1024);
  group.stopAndJoin();
  EXPECT_EQ(ran.load(), 1000);
}

}  // namespace
}  // namespace ozmir
