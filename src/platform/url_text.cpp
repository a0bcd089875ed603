#include "platform/url_text.h"

#include <algorithm>

#include "core/text.h"

namespace ozmir::platform {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string queryEscape(std::string_view s) { return percentEncode(s, unreserved, true); }
std::string pathEscape(std::string_view s) { return percentEncode(s, unreserved, false); }

bool queryUnescape(std::string_view s, std::string& out) { return percentDecode(s, out, true); }

std::string encodeQuery(const QueryValues& values) {
  QueryValues sorted = values;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    if (!out.empty()) out.push_back('&');
    out += queryEscape(k);
    out.push_back('=');
    out += queryEscape(v);
  }
  return out;
}

QueryValues parseQuery(std::string_view query) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  QueryValues out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string key, value;
    if (!queryUnescape(part.substr(0, eq), key)) continue;
    if (eq != std::string_view::npos && !queryUnescape(part.substr(eq + 1), value)) continue;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

std::string queryValue(const QueryValues& values, std::string_view key) {
  for (const auto& [k, v] : values)
    if (k == key) return v;
  return {};
}

}  // namespace ozmir::platform
