#include "rclone/base_url.h"

#include <cctype>

namespace ozmir::rclone {

namespace {
bool validEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return false;
    i += 2;
  }
  return true;
}
}  // namespace

Result<std::string> urlHost(std::string_view url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  std::string_view rest = url;
  // Scheme: a letter, then letters, digits, "+", "-", "."; up to the first ":".
  std::size_t colon = rest.find(':');
  std::size_t firstSep = rest.find_first_of("/?#");
  if (colon != std::string_view::npos && (firstSep == std::string_view::npos || colon < firstSep)) {
    std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty()) return fail("missing protocol scheme");
    bool ok = std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (char c : scheme) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    if (!ok) return fail("first path segment in URL cannot contain colon");
    rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return std::string();
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!validEscapes(authority)) return fail("invalid URL escape in host");
  // A port, when given, is digits only.
  std::size_t portColon = authority.rfind(':');
  std::size_t bracket = authority.rfind(']');
  if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
    for (char c : authority.substr(portColon + 1))
      if (!std::isdigit(static_cast<unsigned char>(c)))
        return fail("invalid port " + std::string(authority.substr(portColon)) + " after host");
  }
  return std::string(authority);
}

}  // namespace ozmir::rclone
