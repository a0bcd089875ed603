#pragma once
// Time values of the catalogue. They are stored as text in local time with the
// zone offset and abbreviation ("2026-12-15 14:03:02.5 +0100 CET"); SQLite's
// CURRENT_TIMESTAMP writes UTC without zone ("2026-12-15 13:03:02"). Both
// forms read back to the same instant.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir {

// An instant with nanosecond precision whose default value is the zero time
// (year 1, January 1, midnight UTC), the value of every unset time field.
struct Time {
  static constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t unixSeconds = kZeroUnixSeconds;
  int32_t nanos = 0;  // 0..999'999'999

  static Time now();
  static Time fromSystem(std::chrono::system_clock::time_point tp);
  static Time fromUnix(int64_t seconds, int32_t nanos = 0) { return Time{seconds, nanos}; }
  std::chrono::system_clock::time_point toSystem() const;

  bool isZero() const { return unixSeconds == kZeroUnixSeconds && nanos == 0; }
  Time plus(std::chrono::nanoseconds d) const;

  auto operator<=>(const Time&) const = default;
};

// The stored text of a time, in the process's local zone; the zero time is
// "0001-01-01 00:00:00 +0000 UTC".
std::string formatCatalogueTime(const Time& t);

// Reads either stored form. A trailing monotonic-clock note (" m=+1.000000000")
// is ignored; an empty text is the zero time. Also accepts the ISO forms
// rclone and the platform use ("2026-12-15T13:03:02.5Z", "+01:00").
Result<Time> parseCatalogueTime(std::string_view text);

// RFC 3339 text in UTC with the fraction trimmed ("2026-12-15T13:03:02.5Z").
std::string formatRfc3339(const Time& t);

}  // namespace ozmir
