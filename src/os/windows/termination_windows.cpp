#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/termination.h"

namespace ozmir::os {
namespace {
std::atomic<bool> terminationRequested{false};

BOOL WINAPI onConsoleEvent(DWORD) {
  terminationRequested = true;
  return TRUE;
}
}  // namespace

void reserveTerminationSignals() {
  // A program started in a process group of its own (as schedulers, build
  // agents and scripting languages start commands) inherits Ctrl+C turned
  // off; the import's Ctrl+C, which the next run resumes, must still work.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForTermination(std::stop_token stop) {
  while (!stop.stop_requested() && !terminationRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace ozmir::os
