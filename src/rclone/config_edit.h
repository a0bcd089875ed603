#pragma once
// Edits of single keys in rclone.conf: a pure step on the lines, and the
// operation that applies it to the file (logging what it changed; failing
// only when the file could not be written).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::rclone {

enum class UpsertOutcome {
  Unchanged,       // the key line was already exactly right
  Replaced,        // the key's line was rewritten
  Inserted,        // added before the header that closes the section
  Appended,        // added at the end of the file (the section is the last)
  SectionMissing,  // nothing done
  Refused,         // the value holds a line break; nothing done
};

struct UpsertResult {
  std::vector<std::string> lines;
  UpsertOutcome outcome;
};

// Sets "key = value" in the section (prefix rule).
UpsertResult upsertConfigLines(std::vector<std::string> lines, std::string_view section, std::string_view key,
                               std::string_view value);

// upsertConfigLines, then the file is written when something changed.
// Returns the lines as they now are in the file.
Result<std::vector<std::string>> upsertConfigKey(const std::filesystem::path& path, std::vector<std::string> lines,
                                                 std::string_view section, std::string_view key,
                                                 std::string_view value);

struct PatchResult {
  std::vector<std::string> lines;
  bool changed = false;
  std::vector<std::string> notes;  // one log text per change
};

// Sets drive_id and drive_type in the section (prefix rule); an empty value
// leaves that key alone. A present line that already contains the wanted
// value is left as it is.
PatchResult patchConfigLines(std::vector<std::string> lines, std::string_view section, std::string_view driveId,
                             std::string_view driveType);

// patchConfigLines, then the file is written when something changed.
// Returns the lines as they now are in the file.
Result<std::vector<std::string>> patchConfigSection(const std::filesystem::path& path, std::vector<std::string> lines,
                                                    std::string_view section, std::string_view driveId,
                                                    std::string_view driveType);

// In the section "sharepoint" (prefix rule): every drive_type line becomes
// "drive_type = documentLibrary" when `currentType` is another type, every
// drive_id line "drive_id = <driveId>" when `driveId` is not empty. Missing
// keys are not added.
PatchResult patchSharePointLines(std::vector<std::string> lines, std::string_view driveId,
                                 std::string_view currentType);

// The whole file, or the error of reading it.
Result<std::string> readConfigFile(const std::filesystem::path& path);
// Replaces the whole file, owner-only.
Status writeConfigFile(const std::filesystem::path& path, std::string_view text);

}  // namespace ozmir::rclone
