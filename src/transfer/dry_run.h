#pragma once
// The log of one dry run ("rclone copy --dry-run" into the platform): the
// names the platform refuses, and how far the check got, for the progress
// shown while it runs. Pure: time is passed in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "transfer/check_issue.h"

namespace ozmir::transfer {

class DryRunScanner {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kThrottle = std::chrono::milliseconds(250);

  // Reads one output line; returns the progress values it gives, in order
  // (the caller drops repeats and values of 0 or less).
  std::vector<int64_t> feed(std::string_view line, Clock::time_point now);

  const std::vector<CheckIssue>& issues() const { return issues_; }
  // The last error rclone logged, to say why a run that found nothing failed.
  const std::string& lastError() const { return lastError_; }

private:
  std::vector<CheckIssue> issues_;
  std::string lastError_;
  std::unordered_set<std::string> objects_;
  int64_t objectCount_ = 0;
  int64_t lastListed_ = 0;
  int64_t lastChecks_ = 0;
  std::optional<Clock::time_point> lastThrottled_;
};

// The issue of one refusal record: type from the first "[File]" or
// "[Folder]" of the message, path from the object (or the message).
CheckIssue checkIssueOf(std::string_view object, std::string_view msg);

// Progress values as they are sent: positive and not the same as the last.
class ProgressFilter {
public:
  bool accept(int64_t value) {
    if (value <= 0 || value == last_) return false;
    last_ = value;
    return true;
  }

private:
  int64_t last_ = 0;
};

}  // namespace ozmir::transfer
