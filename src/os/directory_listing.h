#pragma once
// One folder's entries with what cataloguing needs of each, read with one
// system call per entry (Linux: fstatat; Windows: the find-file data itself),
// since a walk over millions of files is bound by those calls.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace ozmir::os {

enum class EntryType { Directory, Regular, Symlink, Other };

struct DirectoryEntry {
  std::string name;
  EntryType type = EntryType::Other;
  int64_t size = 0;          // regular files only
  int64_t mtimeSeconds = 0;  // since 1970-01-01 UTC
  int32_t mtimeNanos = 0;
  std::string otherKind;     // for Other: "socket", "named pipe", ...
};

// The entries of `dir` (without "." and ".."), links not followed, in the
// order the system gives them.
Result<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& dir);

// The same details for one path.
Result<DirectoryEntry> statEntry(const std::filesystem::path& path);

}  // namespace ozmir::os
