/*
 * Folds text one code point at a time: decode reads a sequence, a binary search finds its folding,
 * and the result is appended as UTF-8. Bytes that do not decode are copied through, so malformed
 * input never fails. The search relies on the table's order, which is checked at compile time.
 */
#include "core/case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace ozmir {

namespace {

struct Folding {
  char32_t from;
  std::array<char32_t, 3> to;  // unused places are 0
};

constexpr Folding kFoldings[] = {
#include "core/case_fold_table.inc"
};

static_assert(std::size(kFoldings) > 1000, "the folding table is incomplete");
static_assert(std::is_sorted(std::begin(kFoldings), std::end(kFoldings),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }),
              "the search below needs the table in code point order");

// The length of the UTF-8 sequence at s[i] and its code point, or 0 when the
// bytes there are no valid sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  // The lead byte's high bits give the length; a stray continuation byte such as 0x80 matches none
  // and yields 0.
  std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < len; k++) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // The least code point each length may carry, indexed by length. The bytes C0 80 decode to 0,
  // below 0x80, and are refused as overlong; surrogates and values past 0x10FFFF are refused too.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string foldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = decode(utf8, i, cp);
    if (len == 0) {
      // Moves on by a single byte, so a valid character right after a broken one is still found.
      out += utf8[i++];
      continue;
    }
    i += len;
    if (cp >= 'a' && cp <= 'z') {  // the common case, without a search
      out += static_cast<char>(cp);
      continue;
    }
    auto it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), cp,
                               [](const Folding& f, char32_t c) { return f.from < c; });
    // lower_bound stops at the first entry not below cp; unless it is cp itself, the character has
    // no folding and stays.
    if (it == std::end(kFoldings) || it->from != cp) {
      appendUtf8(out, cp);
      continue;
    }
    for (char32_t to : it->to)
      if (to != 0) appendUtf8(out, to);
  }
  return out;
}

}  // namespace ozmir
