#include <re2/re2.h>

#include "status/service.h"

namespace ozmir::status {

bool failureCanPass(std::string_view errorCode) {
  static constexpr std::string_view kFinal[] = {"INVALID_NAME", "PARENT_FOLDER_REFUSED", "ANCESTOR_FOLDER_REFUSED",
                                                "SOURCE_GONE"};
  for (auto code : kFinal)
    if (errorCode == code) return false;
  return true;
}

std::string extractErrorCode(std::string_view message) {
  // Told apart before anything else: whatever status code rides along, these
  // never pass, and a resume must not retry them.
  static constexpr std::string_view kRefusals[] = {"invalid name", "forbidden character", "exceeds 200 characters",
                                                   "leading/trailing space", "filename contains invalid characters"};
  for (auto text : kRefusals)
    if (message.find(text) != std::string_view::npos) return "INVALID_NAME";
  if (message.find("no longer in the source") != std::string_view::npos) return "SOURCE_GONE";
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
  // No room left on the platform (or below it): a failure that passes once
  // room is made, named apart so that the user is told what to do.
  static constexpr std::string_view kFull[] = {"no space left", "quota exceeded", "insufficient storage",
                                               "Insufficient Storage", "Quota exceeded"};
  for (auto text : kFull)
    if (message.find(text) != std::string_view::npos) return "DISK_FULL";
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
