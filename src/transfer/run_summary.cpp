/*
 * Formats a run's counters, duration and file rate as one log line.
 */
#include "transfer/run_summary.h"

#include <fmt/format.h>

namespace ozmir::transfer {

std::string formatElapsed(std::chrono::steady_clock::duration d) {
  // Rounding comes before the split into units, so 59.6 seconds give "1m" and not "60s".
  auto s = std::chrono::round<std::chrono::seconds>(d).count();
  if (s <= 0) return "0s";
  std::string out;
  if (s >= 3600) out += std::to_string(s / 3600) + "h";
  // Minutes are taken from what the hours leave: 3605 seconds have none and give "1h5s".
  if (s % 3600 >= 60) out += std::to_string(s % 3600 / 60) + "m";
  if (s % 60) out += std::to_string(s % 60) + "s";
  return out;
}

std::string runSummaryLine(const RunSummary& s) {
  const double secs = std::chrono::duration<double>(s.elapsed).count();
  return fmt::format(
      "[transfer] run summary: transfers={} checkers={} | files_ok={} files_failed={} | elapsed={} mean={:.2f} "
      "files/s | 429_events={}",
      s.transfers, s.checkers, s.filesOk, s.filesFailed, formatElapsed(s.elapsed),
      secs > 0 ? static_cast<double>(s.filesOk) / secs : 0.0, s.rateLimitEvents);
}

}  // namespace ozmir::transfer
