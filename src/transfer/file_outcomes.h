#pragma once
// What one copy run has decided about each file it heard of, shared by the
// local and the cloud run trackers: the state, the failures reported so far
// and the text of the last one. rclone may report a file several times (a
// retry, a summary); the state makes each file count once.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ozmir::transfer {

enum class FileState {
  Unreported,
  Pending,  // failed, but not finally: a later report may still settle it
  Copied,
  Failed,
};

struct FileOutcome {
  FileState state = FileState::Unreported;
  int attempts = 0;         // retryable failures reported
  std::string lastFailure;  // the text of the last failure reported
};

// How a failure report weighs.
enum class FailureRule {
  Tolerant,  // final when a retry cannot mend it, or on the third report
  Final,     // final at once
  Refusal,   // the platform refused the file: final at once, even after a copy
};

// Failures that a retry cannot mend: refused names, rights and missing
// items, and rclone's own "after N retries:" summary.
bool isNonRetryableTransferError(std::string_view text);

class FileOutcomes {
public:
  // True when this report makes the file copied (it was not already).
  bool copied(const std::string& key);
  // True when this report makes the file failed; a failure that is not
  // final leaves it pending.
  bool failed(const std::string& key, const std::string& text, FailureRule rule);
  // Pending files, in path order, now failed with their last failure text.
  std::vector<std::pair<std::string, std::string>> failPending();
  std::vector<std::string> pending() const;

  FileState stateOf(const std::string& key) const;
  const FileOutcome* find(const std::string& key) const;

private:
  std::unordered_map<std::string, FileOutcome> files_;
};

}  // namespace ozmir::transfer
