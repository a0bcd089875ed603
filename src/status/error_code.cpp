#include <re2/re2.h>

#include "status/service.h"

namespace ozmir::status {

std::string extractErrorCode(std::string_view message) {
  struct Rule {
    RE2 pattern;
    std::string_view prefix;
  };
  // Compiled once; the first rule that matches wins.
  static const Rule kRules[] = {
      {RE2(R"((?i)(?:HTTP response code|http)\s+(\d+))"), ""},
      {RE2(R"((?i)error code (\d+))"), "ERROR_"},
      {RE2(R"((?i)googleapi:.*?Error (\d+))"), "GOOGLE_"},
      {RE2(R"((?i)rclone:.*?error (\d+))"), "RCLONE_"},
  };
  for (const auto& rule : kRules) {
    std::string digits;
    if (RE2::PartialMatch(message, rule.pattern, &digits)) return std::string(rule.prefix) + digits;
  }
  // These are matched as written: rclone and the OS spell them in lower case.
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"failed to open", "FILE_OPEN_FAILED"},
      {"permission denied", "PERMISSION_DENIED"},
      {"not found", "NOT_FOUND"},
      {"timeout", "TIMEOUT"},
  };
  for (auto [text, code] : kTexts)
    if (message.find(text) != std::string_view::npos) return std::string(code);
  return "UNKNOWN";
}

}  // namespace ozmir::status
