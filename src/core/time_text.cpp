#include "core/time_text.h"

#include <ctime>

#include <fmt/format.h>

#include "core/text.h"
#include "host/host.h"

namespace ozmir {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm),
// valid far outside time_t's comfortable range, which the zero time needs.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t y;
  unsigned m, d;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string fraction(int32_t nanos) {
  if (nanos == 0) return "";
  std::string f = fmt::format("{:09}", nanos);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return "." + f;
}

std::string dateTime(int64_t localSeconds) {
  int64_t days = floorDiv(localSeconds, 86400);
  int64_t secs = localSeconds - days * 86400;
  Civil c = civilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.y, c.m, c.d, secs / 3600, (secs / 60) % 60,
                     secs % 60);
}

// A cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  bool digits(size_t n, int64_t& out) {
    if (i + n > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  }
};

}  // namespace

Time Time::now() { return fromSystem(std::chrono::system_clock::now()); }

Time Time::fromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t secs = floorDiv(ns, 1'000'000'000);
  return Time{secs, static_cast<int32_t>(ns - secs * 1'000'000'000)};
}

std::chrono::system_clock::time_point Time::toSystem() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(unixSeconds) +
                                                                      std::chrono::nanoseconds(nanos)));
}

Time Time::plus(std::chrono::nanoseconds d) const {
  int64_t total = static_cast<int64_t>(nanos) + d.count() % 1'000'000'000;
  int64_t secs = unixSeconds + d.count() / 1'000'000'000 + floorDiv(total, 1'000'000'000);
  total -= floorDiv(total, 1'000'000'000) * 1'000'000'000;
  return Time{secs, static_cast<int32_t>(total)};
}

std::string formatCatalogueTime(const Time& t) {
  if (t.isZero()) return "0001-01-01 00:00:00 +0000 UTC";
  std::time_t tt = static_cast<std::time_t>(t.unixSeconds);
  auto local = host::localTime(tt);
  long off = local.utcOffsetSeconds;
  char sign = off < 0 ? '-' : '+';
  long a = off < 0 ? -off : off;
  const std::string& zone = local.zone;
  return fmt::format("{}{} {}{:02}{:02} {}", dateTime(t.unixSeconds + off), fraction(t.nanos), sign, a / 3600,
                     (a / 60) % 60, zone);
}

std::string formatRfc3339(const Time& t) {
  std::string dt = dateTime(t.unixSeconds);
  dt[10] = 'T';
  return dt + fraction(t.nanos) + "Z";
}

Result<Time> parseCatalogueTime(std::string_view text) {
  if (auto m = text.find(" m="); m != std::string_view::npos) text = text.substr(0, m);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return Time{};

  auto bad = [&] { return fail("cannot parse time " + quote(text)); };
  Scanner sc{text};
  int64_t y, mo, d, h, mi, se;
  if (!sc.digits(4, y) || !sc.eat('-') || !sc.digits(2, mo) || !sc.eat('-') || !sc.digits(2, d)) return bad();
  if (!sc.eat(' ') && !sc.eat('T')) return bad();
  if (!sc.digits(2, h) || !sc.eat(':') || !sc.digits(2, mi) || !sc.eat(':') || !sc.digits(2, se)) return bad();
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return bad();

  int32_t nanos = 0;
  if (sc.eat('.')) {
    int n = 0;
    while (!sc.done() && sc.peek() >= '0' && sc.peek() <= '9') {
      if (n < 9) nanos = nanos * 10 + (sc.peek() - '0'), ++n;
      ++sc.i;
    }
    if (n == 0) return bad();
    for (; n < 9; ++n) nanos *= 10;
  }

  int64_t offset = 0;
  sc.eat(' ');
  if (sc.eat('Z')) {
  } else if (sc.peek() == '+' || sc.peek() == '-') {
    int sign = sc.peek() == '-' ? -1 : 1;
    ++sc.i;
    int64_t oh, om;
    if (!sc.digits(2, oh)) return bad();
    sc.eat(':');
    if (!sc.digits(2, om)) return bad();
    offset = sign * (oh * 3600 + om * 60);
    // The zone abbreviation that may follow adds nothing the offset lacks.
    if (sc.eat(' ')) sc.i = text.size();
  }
  if (!sc.done()) return bad();

  int64_t local = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                  mi * 60 + se;
  return Time{local - offset, nanos};
}

}  // namespace ozmir
