#pragma once
// Records of the import passes of a selection: the first import, then the
// incremental passes that bring what changed in the source since.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "core/time_text.h"

namespace ozmir::catalogue {

inline constexpr std::string_view kPassFirst = "first";
inline constexpr std::string_view kPassIncremental = "incremental";

// What happened to a path in a pass (pass_changes.change).
inline constexpr std::string_view kChangeAdded = "added";
inline constexpr std::string_view kChangeChanged = "changed";
inline constexpr std::string_view kChangeRemoved = "removed";
inline constexpr std::string_view kChangeRetried = "retried";

struct Pass {
  int64_t ID = 0;
  int64_t ProviderID = 0;
  std::string Kind;  // kPassFirst or kPassIncremental
  Time StartedAt;
  std::optional<Time> FinishedAt;  // unset while the pass has not ended
  int64_t Added = 0, Changed = 0, Removed = 0, Retried = 0, Failed = 0;
  bool Complete = false;  // ended with every file on the platform
};

struct PassChange {
  std::string type;  // "file" or "folder"
  std::string path;  // catalogue path
  std::string change;
};

// What the source holds that the catalogue does not, or holds otherwise:
// written in one transaction by Repo::ApplyPassChanges.
struct SourceChanges {
  std::vector<Folder> addedFolders;
  std::vector<File> addedFiles;
  std::vector<File> changedFiles;  // the new size and time, matched by folder and name
  std::vector<File> retriedFiles;  // failed before, unchanged: sent again
  std::vector<std::string> removedFolders;  // paths
  std::vector<std::pair<std::string, std::string>> removedFiles;  // (folder, name)
};

}  // namespace ozmir::catalogue
