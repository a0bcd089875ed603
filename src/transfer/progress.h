#pragma once
// The live counters of the current transfer: what the rclone log parsers
// have counted so far, read by the progress screen several times a second.
// The engine owns the one record, behind its own reader-writer lock; it
// is never cleared at the end of a transfer, so the last values stay.
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ozmir::transfer {

struct ProgressSnapshot {
  int64_t copiedFiles = 0;
  int64_t failedCount = 0;
  int64_t createdFolders = 0;
  std::string currentFile;
};

class TransferProgress {
public:
  TransferProgress();

  void reset();
  // Replaces the counters (from the catalogue) and adds the folders already
  // created; known file keys stay as they are.
  void seed(int64_t copied, int64_t failed, int64_t folders, const std::vector<std::string>& createdFolderPaths);

  // True when the file was counted now; a repeated key only moves the
  // current-file display. An empty key always counts.
  bool recordSuccessfulFile(std::string_view key, std::string_view display);
  // True when the folder was counted now; "folder/" and "folder" are one.
  bool recordCreatedFolder(std::string_view path);
  void addFailed(int64_t n = 1);
  // A run that reported nothing for files it found unchanged: the copied
  // count is raised to the source total. True when it changed anything.
  bool raiseCopiedTo(int64_t sourceCount);

  ProgressSnapshot snapshot() const;

private:
  mutable std::shared_mutex progressMu_;  // guards everything below
  ProgressSnapshot counts_;
  // The keys' hashes, not the keys: a million copied files cost 30 MB here
  // instead of 110. Two keys of one hash would show one file fewer while the
  // run lasts; once it ended the progress is read from the catalogue.
  std::unordered_set<uint64_t> seenFileKeys_;
  std::unordered_set<std::string> createdFolderKeys_;
};

}  // namespace ozmir::transfer
