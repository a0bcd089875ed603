#include "rclone/config_edit.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "os/file_write.h"
#include "rclone/config_sections.h"

namespace ozmir::rclone {
namespace fs = std::filesystem;

Result<std::string> readConfigFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    bool exists = fs::exists(path, ec);
    return failf("open {}: {}", core::pathToUtf8(path), exists ? "cannot be read" : "no such file or directory");
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return failf("read {}: input error", core::pathToUtf8(path));
  return ss.str();
}

Status writeConfigFile(const fs::path& path, std::string_view text) { return os::writeFileAtomic(path, text); }

UpsertResult upsertConfigLines(std::vector<std::string> lines, std::string_view section, std::string_view key,
                               std::string_view value) {
  if (!safeConfigValue(value)) return {std::move(lines), UpsertOutcome::Refused};
  auto span = findSection(lines, section, SectionRule::Prefix);
  if (!span) return {std::move(lines), UpsertOutcome::SectionMissing};
  std::string keyLine = fmt::format("{} = {}", key, value);
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    if (!lineHoldsKey(lines[i], key)) continue;
    if (trimSpace(lines[i]) == keyLine) return {std::move(lines), UpsertOutcome::Unchanged};
    lines[i] = keyLine;
    return {std::move(lines), UpsertOutcome::Replaced};
  }
  bool last = span->end == lines.size();
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(span->end), keyLine);
  return {std::move(lines), last ? UpsertOutcome::Appended : UpsertOutcome::Inserted};
}

Result<std::vector<std::string>> upsertConfigKey(const fs::path& path, std::vector<std::string> lines,
                                                 std::string_view section, std::string_view key,
                                                 std::string_view value) {
  auto r = upsertConfigLines(std::move(lines), section, key, value);
  switch (r.outcome) {
    case UpsertOutcome::Unchanged:
      return std::move(r.lines);
    case UpsertOutcome::SectionMissing:
      OZ_LOG("[rclone] upsertConfigKey: section [{}] not found", section);
      return std::move(r.lines);
    case UpsertOutcome::Refused:
      OZ_LOG("[rclone] upsertConfigKey [{}]: refusing a value for {} that holds a line break", section, key);
      return std::move(r.lines);
    default:
      break;
  }
  if (auto st = writeConfigFile(path, joinConfigLines(r.lines)); !st)
    return wrapErr(fmt::format("failed to write config for [{}] {}", section, key), st.error());
  return std::move(r.lines);
}

PatchResult patchConfigLines(std::vector<std::string> lines, std::string_view section, std::string_view driveId,
                             std::string_view driveType) {
  PatchResult r;
  if (!safeConfigValue(driveId) || !safeConfigValue(driveType)) {
    r.notes.push_back(fmt::format("[rclone] patchConfigSection [{}]: refusing a value that holds a line break",
                                  section));
    r.lines = std::move(lines);
    return r;
  }
  auto span = findSection(lines, section, SectionRule::Prefix);
  if (!span) {
    r.lines = std::move(lines);
    return r;
  }
  bool idPresent = false, typePresent = false;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    std::string t = trimSpace(lines[i]);
    if (t.starts_with("drive_type")) {
      typePresent = true;
      if (!driveType.empty() && !containsText(lines[i], driveType)) {
        lines[i] = fmt::format("drive_type = {}", driveType);
        r.notes.push_back(fmt::format("[rclone] patchConfigSection [{}]: set drive_type = {}", section, driveType));
        r.changed = true;
      }
    } else if (t.starts_with("drive_id")) {
      idPresent = true;
      if (!driveId.empty() && !containsText(lines[i], driveId)) {
        lines[i] = fmt::format("drive_id = {}", driveId);
        r.notes.push_back(fmt::format("[rclone] patchConfigSection [{}]: set drive_id = {}", section, driveId));
        r.changed = true;
      }
    }
  }
  bool last = span->end == lines.size();
  std::vector<std::string> added;
  if (!driveId.empty() && !idPresent) {
    added.push_back(fmt::format("drive_id = {}", driveId));
    r.notes.push_back(fmt::format("[rclone] patchConfigSection [{}]: {} drive_id = {}", section,
                                  last ? "appended" : "inserted", driveId));
  }
  if (!driveType.empty() && !typePresent) {
    added.push_back(fmt::format("drive_type = {}", driveType));
    r.notes.push_back(fmt::format("[rclone] patchConfigSection [{}]: appended drive_type = {}", section, driveType));
  }
  if (!added.empty()) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(span->end), added.begin(), added.end());
    r.changed = true;
  }
  r.lines = std::move(lines);
  return r;
}

PatchResult patchSharePointLines(std::vector<std::string> lines, std::string_view driveId,
                                 std::string_view currentType) {
  PatchResult r;
  auto span = safeConfigValue(driveId) ? findSection(lines, "sharepoint", SectionRule::Prefix) : std::nullopt;
  if (!safeConfigValue(driveId))
    r.notes.push_back("[rclone] patchSharePointConfig: refusing a drive id that holds a line break");
  for (std::size_t i = span ? span->header + 1 : 0; span && i < span->end; ++i) {
    std::string t = trimSpace(lines[i]);
    if (t.starts_with("drive_type") && currentType != "documentLibrary") {
      if (t != "drive_type = documentLibrary") r.changed = true;
      lines[i] = "drive_type = documentLibrary";
      r.notes.push_back(fmt::format("[rclone] patchSharePointConfig: fixed drive_type from {} to documentLibrary",
                                    quote(currentType)));
    } else if (t.starts_with("drive_id") && !driveId.empty()) {
      std::string line = fmt::format("drive_id = {}", driveId);
      if (t != line) r.changed = true;
      lines[i] = line;
      r.notes.push_back(fmt::format("[rclone] patchSharePointConfig: set drive_id to {}", driveId));
    }
  }
  r.lines = std::move(lines);
  return r;
}

Result<std::vector<std::string>> patchConfigSection(const fs::path& path, std::vector<std::string> lines,
                                                    std::string_view section, std::string_view driveId,
                                                    std::string_view driveType) {
  auto r = patchConfigLines(std::move(lines), section, driveId, driveType);
  for (const auto& note : r.notes) OZ_LOG("{}", note);
  if (r.changed) {
    if (auto st = writeConfigFile(path, joinConfigLines(r.lines)); !st)
      return wrapErr(fmt::format("failed to write config for [{}]", section), st.error());
  }
  return std::move(r.lines);
}

}  // namespace ozmir::rclone
