#pragma once
// Keeping the machine and the display awake while the program runs.
#include <memory>

#include "core/result.h"

namespace ozmir::os {

class SleepInhibitor {
public:
  virtual ~SleepInhibitor() = default;
  // Asserts (or re-asserts) that the system and display are required.
  virtual Status preventSleep() = 0;
  // Gives back the state that was in force before.
  virtual Status allowSleep() = 0;
};

// Windows: SetThreadExecutionState. Linux: the login manager's and the
// screen saver's D-Bus inhibitors, doing nothing when no bus answers.
std::unique_ptr<SleepInhibitor> makeSleepInhibitor();

}  // namespace ozmir::os
