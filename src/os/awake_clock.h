#pragma once
// How long the computer has been awake: a clock that stands still while it
// sleeps or hibernates, unlike the wall clock. The two side by side tell a
// wake-up from a long wait.
#include <chrono>

namespace ozmir::os {

// Time awake since the computer started.
std::chrono::nanoseconds awakeTime();

}  // namespace ozmir::os
