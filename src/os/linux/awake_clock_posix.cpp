#include "os/awake_clock.h"

#include <time.h>

namespace ozmir::os {

// CLOCK_MONOTONIC does not count suspended time (CLOCK_BOOTTIME would).
std::chrono::nanoseconds awakeTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace ozmir::os
