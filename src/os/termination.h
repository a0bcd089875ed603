#pragma once
// Ending a program that runs without a window: Ctrl+C or a termination
// request from the system shuts it down like closing the window would.
#include <stop_token>

namespace ozmir::os {

// Call first thing in main: from then on SIGINT and SIGTERM (Ctrl+C, a
// console close) only end waitForTermination.
void reserveTerminationSignals();

// Returns when SIGINT or SIGTERM arrives (Windows: a console close or
// Ctrl+C), or when `stop` is requested.
void waitForTermination(std::stop_token stop);

}  // namespace ozmir::os
