/*
 * Divides a byte count by 1024 until it fits a unit; negative counts read "0 B".
 */
#include "core/byte_text.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace ozmir::core {

std::string byteText(int64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1024) return fmt::format("{} B", std::max<int64_t>(0, bytes));
  double v = static_cast<double>(bytes);
  size_t u = 0;
  // Stops at PB, the last unit: 2^60 bytes give "1024.0 PB".
  while (v >= 1024 && u + 1 < std::size(kUnits)) {
    v /= 1024;
    ++u;
  }
  return fmt::format("{:.1f} {}", v, kUnits[u]);
}

}  // namespace ozmir::core
