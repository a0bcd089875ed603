/*
 * Holds a platform sleep block from Start to Stop and renews it at each interval from a monitor
 * thread. One mutex covers the state and the platform calls, so a renewal cannot slip in after
 * Stop has released the block. A Start while active or a Stop while idle does nothing.
 */
#include "housekeeping/sleep_prevention.h"

#include "core/logger.h"

namespace ozmir::housekeeping {

SleepPrevention::SleepPrevention(std::unique_ptr<os::SleepInhibitor> platform, std::chrono::milliseconds interval)
    : interval_(interval), platform_(std::move(platform)) {}

// Stop also joins the monitor, which uses this object's members.
SleepPrevention::~SleepPrevention() { Stop(); }

std::unique_ptr<SleepPrevention> NewSleepPrevention() {
  return std::make_unique<SleepPrevention>(os::makeSleepInhibitor());
}

void SleepPrevention::Start() {
  std::lock_guard lock(mu_);
  if (active_) return;
  if (auto st = platform_->preventSleep(); !st) {
    OZ_LOG("[ERROR] [sleep_prevention] Failed to prevent sleep: {}", st.error().message());
    // The object stays inactive, so a later Start tries again.
    return;
  }
  active_ = true;
  OZ_LOG("[sleep_prevention] the computer is kept awake while the program works");
  monitor_ = std::jthread([this](std::stop_token stop) { monitor(stop); });
}

void SleepPrevention::Stop() {
  std::jthread finished;
  {
    std::lock_guard lock(mu_);
    if (!active_) return;
    monitor_.request_stop();
    finished = std::move(monitor_);
    if (auto st = platform_->allowSleep(); !st)
      OZ_LOG("[ERROR] [sleep_prevention] Failed to let the computer sleep again: {}", st.error().message());
    active_ = false;
    OZ_LOG("[sleep_prevention] the computer may sleep again");
  }
  // Joined outside the lock: a tick may be waiting for it.
}

bool SleepPrevention::active() const {
  std::lock_guard lock(mu_);
  return active_;
}

void SleepPrevention::monitor(std::stop_token stop) {
  std::mutex waitMu;
  std::condition_variable_any cv;
  while (true) {
    {
      std::unique_lock w(waitMu);
      // The predicate is constantly false, so only the interval or a stop request ends the wait;
      // the token wakes it at once.
      if (cv.wait_for(w, stop, interval_, [] { return false; }), stop.stop_requested()) return;
    }
    std::lock_guard lock(mu_);
    // active_ alone is not enough: after a Stop and a quick Start it is true again while the old
    // monitor is still ending.
    if (!active_ || stop.stop_requested()) continue;
    auto st = platform_->preventSleep();
    // Once per stretch of failures: the same line every 30 s tells no more.
    if (!st && !reassertFailing_)
      OZ_LOG("[ERROR] [sleep_prevention] Failed to keep the computer awake: {}", st.error().message());
    reassertFailing_ = !st;
  }
}

}  // namespace ozmir::housekeeping
