#pragma once
// The end-of-run line both copies log (the local import and the cloud copy),
// so that a log reader compares runs of either kind with one pattern.
#include <chrono>
#include <cstdint>
#include <string>

namespace ozmir::transfer {

struct RunSummary {
  int transfers = 0;  // rclone's --transfers
  int checkers = 0;   // rclone's --checkers
  int64_t filesOk = 0;
  int64_t filesFailed = 0;
  std::chrono::steady_clock::duration elapsed{};
  int64_t rateLimitEvents = 0;  // HTTP 429 answers seen in the log
};

// "1h2m3s" of whole seconds, zero units left out; "0s" for nothing.
std::string formatElapsed(std::chrono::steady_clock::duration d);

// "[transfer] run summary: transfers=16 checkers=8 | files_ok=3
// files_failed=1 | elapsed=1m2s mean=0.05 files/s | 429_events=0"; the
// mean is taken over the unrounded time, 0 when no time passed.
std::string runSummaryLine(const RunSummary& s);

}  // namespace ozmir::transfer
