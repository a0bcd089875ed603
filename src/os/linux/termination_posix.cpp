#include <signal.h>

#include <cerrno>
#include <ctime>

#include "os/termination.h"

namespace ozmir::os {
namespace {
sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void reserveTerminationSignals() {
  sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForTermination(std::stop_token stop) {
  sigset_t set = terminationSet();
  const timespec tick{0, 100'000'000};
  while (!stop.stop_requested()) {
    int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) return;
  }
}

}  // namespace ozmir::os
