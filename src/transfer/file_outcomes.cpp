/*
 * Keeps one state per file key and moves it as copy and failure reports arrive. copied and failed
 * return true only when the report itself brings the file into that settled state, so repeats can
 * be ignored. A retryable failure parks the file as Pending until a copy, a final failure or
 * failPending settles it. There is no lock here, so threads sharing one object must serialise
 * their calls.
 */
#include "transfer/file_outcomes.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "core/providers.h"

namespace ozmir::transfer {

namespace {
constexpr int kAttempts = 3;

bool settled(FileState s) { return s == FileState::Copied || s == FileState::Failed; }
}  // namespace

bool isNonRetryableTransferError(std::string_view text) {
  // Plain substrings, matched case-sensitively anywhere in the text.
  static constexpr std::array finals = {"invalid name",          "forbidden character", "exceeds 200 characters",
                                        "leading/trailing space", "filename contains invalid characters",
                                        "http 401",              "http 403",            "http 404",
                                        "http 410",              "http 422"};
  for (auto f : finals)
    if (text.find(f) != std::string_view::npos) return true;
  return RE2::PartialMatch(text, core::retriesExhaustedPattern());
}

bool FileOutcomes::copied(const std::string& key) {
  auto& f = files_[key];
  // Only Copied is turned away: a copy reported after a final failure still wins and returns true.
  if (f.state == FileState::Copied) return false;
  f.state = FileState::Copied;
  return true;
}

bool FileOutcomes::failed(const std::string& key, const std::string& text, FailureRule rule) {
  auto& f = files_[key];
  // The order of the tests matters: attempts grows only for a Tolerant report whose text is
  // retryable. Three such reports give attempts 1 and 2 with Pending, then 3 with Failed and true.
  bool final = rule != FailureRule::Tolerant || isNonRetryableTransferError(text) || ++f.attempts >= kAttempts;
  // A late failure does not undo a copy unless it is a Refusal, and a file already Failed keeps
  // the text that made it so.
  if (rule == FailureRule::Refusal ? f.state == FileState::Failed : settled(f.state)) return false;
  f.lastFailure = text;
  f.state = final ? FileState::Failed : FileState::Pending;
  return final;
}

std::vector<std::pair<std::string, std::string>> FileOutcomes::failPending() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [key, f] : files_) {
    if (f.state != FileState::Pending) continue;
    f.state = FileState::Failed;
    out.emplace_back(key, f.lastFailure);
  }
  // The map has no order of its own, so sorting makes the result the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> FileOutcomes::pending() const {
  std::vector<std::string> out;
  for (const auto& [key, f] : files_)
    if (f.state == FileState::Pending) out.push_back(key);
  std::sort(out.begin(), out.end());
  return out;
}

FileState FileOutcomes::stateOf(const std::string& key) const {
  auto it = files_.find(key);
  return it == files_.end() ? FileState::Unreported : it->second.state;
}

const FileOutcome* FileOutcomes::find(const std::string& key) const {
  auto it = files_.find(key);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace ozmir::transfer
