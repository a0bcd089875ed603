/*
 * Keeps Windows and its display awake through the calling thread's execution state, and later puts
 * back the state saved by the first successful request. Windows holds this state per thread, so
 * both calls belong on the same thread.
 */
#include <windows.h>

#include "core/logger.h"
#include "os/sleep_inhibitor.h"

namespace ozmir::os {
namespace {

constexpr EXECUTION_STATE kSystemAndDisplayRequired = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;

class WindowsSleepInhibitor final : public SleepInhibitor {
public:
  Status preventSleep() override {
    EXECUTION_STATE previous = SetThreadExecutionState(kSystemAndDisplayRequired);
    if (previous == 0) {
      OZ_LOG("[ERROR] [sleep_prevention] Failed to prevent Windows sleep");
    } else if (originalState_ == 0) {
      // A repeated request gets back the flags already set here; saving those would make the
      // restore keep the computer awake.
      originalState_ = previous;
    }
    return {};
  }

  Status allowSleep() override {
    if (originalState_ != 0) SetThreadExecutionState(originalState_);
    return {};
  }

private:
  EXECUTION_STATE originalState_ = 0;
};

}  // namespace

std::unique_ptr<SleepInhibitor> makeSleepInhibitor() { return std::make_unique<WindowsSleepInhibitor>(); }

}  // namespace ozmir::os
