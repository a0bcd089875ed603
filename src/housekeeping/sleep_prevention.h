#pragma once
// Keeps the machine awake for as long as the program runs, re-asserting
// every 30 seconds from a thread of its own.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "os/sleep_inhibitor.h"

namespace ozmir::housekeeping {

class SleepPrevention {
public:
  explicit SleepPrevention(std::unique_ptr<os::SleepInhibitor> platform,
                           std::chrono::milliseconds interval = std::chrono::seconds(30));
  ~SleepPrevention();

  void Start();
  void Stop();
  bool active() const;

private:
  void monitor(std::stop_token stop);

  const std::chrono::milliseconds interval_;
  mutable std::mutex mu_;  // guards active_, reassertFailing_ and every call into platform_
  bool active_ = false;
  bool reassertFailing_ = false;  // the last re-assertion failed (already logged)
  std::unique_ptr<os::SleepInhibitor> platform_;
  std::jthread monitor_;
};

std::unique_ptr<SleepPrevention> NewSleepPrevention();

}  // namespace ozmir::housekeeping
