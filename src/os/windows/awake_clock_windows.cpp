#include "os/awake_clock.h"

#include <windows.h>

namespace ozmir::os {

// The unbiased interrupt time leaves out sleep and hibernation; the
// performance counter behind std::chrono::steady_clock may not.
std::chrono::nanoseconds awakeTime() {
  ULONGLONG hundreds = 0;
  QueryUnbiasedInterruptTime(&hundreds);
  return std::chrono::nanoseconds(static_cast<long long>(hundreds) * 100);
}

}  // namespace ozmir::os
