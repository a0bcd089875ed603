/*
 * Flattens a text to one line of bounded length for audit entries.
 */
#include "core/text.h"
#include "status/service.h"

namespace ozmir::status {

std::string auditCompact(std::string_view text) {
  if (text.empty()) return "";
  constexpr size_t kMaxBytes = 280;
  // Pairs go first, so "\r\n" becomes one blank, not two.
  std::string s = replaceAll(text, "\r\n", " ");
  s = replaceAll(s, "\n", " ");
  s = replaceAll(s, "\r", " ");
  s = replaceAll(s, "\t", " ");
  s = trimSpace(s);
  if (s.size() > kMaxBytes) s = s.substr(0, kMaxBytes) + "…";
  return s;
}

}  // namespace ozmir::status
