/*
 * Holds the live counts of a transfer behind one mutex: changes take it exclusively, snapshot()
 * shares it. Files and folders are counted once per normalised path, which the two key sets
 * remember. seed() starts from earlier totals without emptying those sets, so reset() has to come
 * first when they hold keys of another transfer.
 */
#include "transfer/progress.h"

#include <functional>
#include <mutex>

#include "core/path_text.h"
#include "core/text.h"

namespace ozmir::transfer {

namespace {
constexpr size_t kFileKeysCapacity = 4096;
constexpr size_t kFolderKeysCapacity = 1024;
}  // namespace

TransferProgress::TransferProgress() {
  seenFileKeys_.reserve(kFileKeysCapacity);
  createdFolderKeys_.reserve(kFolderKeysCapacity);
}

void TransferProgress::reset() {
  std::unique_lock lock(progressMu_);
  counts_ = {};
  seenFileKeys_ = {};
  seenFileKeys_.reserve(kFileKeysCapacity);
  createdFolderKeys_ = {};
  createdFolderKeys_.reserve(kFolderKeysCapacity);
}

void TransferProgress::seed(int64_t copied, int64_t failed, int64_t folders,
                            const std::vector<std::string>& createdFolderPaths) {
  std::unique_lock lock(progressMu_);
  counts_ = {.copiedFiles = copied, .failedCount = failed, .createdFolders = folders};
  // Paths go in unchanged, so they need the form recordCreatedFolder() produces, with forward
  // slashes and no trailing one, or the folder is counted again.
  for (const auto& p : createdFolderPaths) createdFolderKeys_.insert(p);
}

bool TransferProgress::recordSuccessfulFile(std::string_view key, std::string_view display) {
  const std::string k = trimSpace(toSlash(key));
  const std::string d = trimSpace(display);
  const uint64_t h = std::hash<std::string>{}(k);
  std::unique_lock lock(progressMu_);
  // The set holds hashes, not paths, so two paths with the same hash would count as one file. An
  // empty key cannot be recognised again and counts every time. A repeat still updates the name on
  // display.
  if (!k.empty() && !seenFileKeys_.insert(h).second) {
    if (!d.empty()) counts_.currentFile = d;
    return false;
  }
  counts_.copiedFiles++;
  if (!d.empty()) counts_.currentFile = d;
  return true;
}

bool TransferProgress::recordCreatedFolder(std::string_view path) {
  std::string p = trimSpace(toSlash(path));
  if (p.ends_with('/')) p.pop_back();
  if (p.empty() || p == ".") return false;
  std::unique_lock lock(progressMu_);
  if (!createdFolderKeys_.insert(std::move(p)).second) return false;
  counts_.createdFolders++;
  return true;
}

void TransferProgress::addFailed(int64_t n) {
  std::unique_lock lock(progressMu_);
  counts_.failedCount += n;
}

bool TransferProgress::raiseCopiedTo(int64_t sourceCount) {
  std::unique_lock lock(progressMu_);
  // Only ever raises the count: with 100 in the source, 90 copied and 4 failed, copied becomes 96;
  // with 97 copied and 4 failed nothing changes. No file keys are added, so a new file recorded
  // afterwards would count on top.
  if (sourceCount <= 0 || counts_.copiedFiles + counts_.failedCount >= sourceCount) return false;
  // Failed files are part of the source too: copied and failed never add up
  // to more than it.
  counts_.copiedFiles = sourceCount - counts_.failedCount;
  if (counts_.currentFile.empty()) counts_.currentFile = "\u2014";
  return true;
}

ProgressSnapshot TransferProgress::snapshot() const {
  // The copy is made under the lock, so the counts in one snapshot belong together.
  std::shared_lock lock(progressMu_);
  return counts_;
}

}  // namespace ozmir::transfer
