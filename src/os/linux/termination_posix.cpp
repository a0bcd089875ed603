#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/termination.h"

namespace ozmir::os {
namespace {
// Set from the signal handler; toolkit threads may run with any signal mask,
// so a process-wide handler is the one reliable way to hear the signal.
volatile sig_atomic_t terminationRequested = 0;

void onTerminationSignal(int) { terminationRequested = 1; }
}  // namespace

void reserveTerminationSignals() {
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void waitForTermination(std::stop_token stop) {
  while (!stop.stop_requested() && !terminationRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace ozmir::os
