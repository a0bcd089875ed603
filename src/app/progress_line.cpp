/*
 * Formats copy counters as one line and estimates the time left from the average rate since the
 * start.
 */
#include "app/progress_line.h"

#include <cmath>

#include <fmt/format.h>

namespace ozmir::app {

std::string durationText(int64_t s) {
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
  return fmt::format("{} h {:02} min", s / 3600, (s % 3600) / 60);
}

std::string progressLine(const ProgressFigures& f) {
  std::string line = fmt::format("{}/{} files", f.filesDone, f.filesTotal);
  if (f.failed > 0) line += fmt::format(", {} failed", f.failed);
  line += fmt::format(", {}/{}", byteText(f.bytesDone), byteText(f.bytesTotal));
  // Both must be positive: they make the rate a nonzero divisor for the time left.
  if (f.seconds <= 0 || f.bytesDone <= 0) return line;
  const double rate = static_cast<double>(f.bytesDone) / f.seconds;
  line += fmt::format(", {}/s", byteText(static_cast<int64_t>(rate)));
  const int64_t left = std::max<int64_t>(0, f.bytesTotal - f.bytesDone);
  // Rounded up, so 0.3 s of remaining work shows as "1 s", not "0 s".
  line += fmt::format(", {} left", durationText(static_cast<int64_t>(std::ceil(static_cast<double>(left) / rate))));
  return line;
}

}  // namespace ozmir::app
