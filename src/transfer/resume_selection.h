#pragma once
// What a resume still has to send below one chosen folder, written as the
// two files rclone reads: the unsent files (--files-from-raw, one path per
// line, relative to the folder) and the folders no file will bring along
// (--filter-from rules that make a copy with --create-empty-src-dirs create
// just them).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

struct ResumeSelection {
  std::filesystem::path fileList;     // empty when no file is left
  std::filesystem::path folderRules;  // empty when no folder needs its own creation
  int64_t files = 0;
  int64_t folders = 0;
  // The chosen folder itself is left and holds nothing else to send: only
  // a mkdir creates it.
  bool makeRoot = false;
  // A name holds a line break, which neither list can carry: the folder is
  // copied whole instead.
  bool wholeFolder = false;
};

// A rclone filter pattern matching exactly `relative` (its glob characters
// escaped), anchored at the copy's source.
std::string filterPatternOf(std::string_view relative);

// The deepest of `folders` (relative paths): those with no other of them
// below. Creating those creates the rest.
std::vector<std::string> deepestFolders(const std::vector<std::string>& folders);

// Writes the selection of `root` (a catalogue folder, root name first) into
// `dir`, named after `tag`. Files come from the catalogue as the query
// streams them, so a large remainder is never held in memory.
Result<ResumeSelection> writeResumeSelection(status::Service& svc, const Cancel& cancel, int64_t providerID,
                                             const std::string& root, const std::filesystem::path& dir,
                                             const std::string& tag);

}  // namespace ozmir::transfer
