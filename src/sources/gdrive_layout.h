#pragma once
// The Google Drive layout of rclone.conf as pure rewrites: one combine
// remote "gdrive" that shows My Drive, every shared drive and what others
// share, over the drive remote "gdrive-oauth" that holds the token.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "rclone/config_sections.h"

namespace ozmir::sources {

inline constexpr std::string_view kGdriveTokenSection = "gdrive-oauth";
inline constexpr std::string_view kGdriveRemote = "gdrive";

// What the user must be told of the Google Drive layout just written: the
// shared drives could not be listed (the layout then shows My Drive and
// what others share, and the page offers to list them again), or some
// were left out.
struct GoogleDriveLayoutNote {
  std::string sharedDrivesError;            // "sharedDrivesError", omitted when empty
  std::vector<std::string> leftOutDrives;   // "leftOutDrives": names of the drives left out, omitted when none

  bool operator==(const GoogleDriveLayoutNote&) const = default;
};
inline void to_json(nlohmann::json& j, const GoogleDriveLayoutNote& n) {
  j = nlohmann::json::object();
  if (!n.sharedDrivesError.empty()) j["sharedDrivesError"] = n.sharedDrivesError;
  if (!n.leftOutDrives.empty()) j["leftOutDrives"] = n.leftOutDrives;
}

// One element of `rclone backend drives` output.
struct GoogleSharedDrive {
  std::string id;    // "id"
  std::string kind;  // "kind"
  std::string name;  // "name"

  bool operator==(const GoogleSharedDrive&) const = default;
};
void to_json(nlohmann::json& j, const GoogleSharedDrive& d);
void from_json(const nlohmann::json& j, GoogleSharedDrive& d);

// The JSON array printed by `rclone backend drives`.
Result<std::vector<GoogleSharedDrive>> parseSharedDrives(std::string_view json);

// A folder name that rclone's combine remote and the platform accept: no
// quote, slash, backslash, "=", line break or other control character, no
// surrounding blanks, never empty, "." or "..".
std::string sanitizeUpstreamDir(std::string_view name);
// `name`, or "name (2)", "name (3)"... whichever is not in `used`; the
// result is added to `used`.
std::string uniqueUpstreamDir(const std::string& name, std::set<std::string>& used);
// "gdrive-td-" and the id with every character other than an ASCII letter,
// digit, "-" or "_" replaced by "_".
std::string teamDriveSection(std::string_view id);

// The file with the layout rebuilt for these shared drives: the previous
// layout sections are replaced, every other section is kept. Fails when
// there is no "gdrive-oauth" section. `skipped` receives the ids left out
// (characters that cannot go into a remote name).
struct LayoutResult {
  rclone::ParsedConfig config;
  std::vector<std::string> skipped;
};
Result<LayoutResult> buildGoogleDriveLayout(rclone::ParsedConfig config,
                                            const std::vector<GoogleSharedDrive>& drives);

// A file written before the layout existed: its drive section "gdrive"
// becomes "gdrive-oauth" (or is dropped when that exists already). Nothing
// when there is no such section.
std::optional<rclone::ParsedConfig> migrateLegacyGoogleDrive(rclone::ParsedConfig config);

}  // namespace ozmir::sources
