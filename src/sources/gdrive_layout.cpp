/*
 * Builds the rclone sections that show one Google account as a folder tree, working on parsed
 * config in memory while the caller reads and writes the file. parseSharedDrives turns rclone's
 * JSON into drives, and buildGoogleDriveLayout gives each usable one an alias section over the
 * token section. Those aliases are gathered in one combine remote, which sits beside My Drive and
 * the shared-with-me items in the top combine. migrateLegacyGoogleDrive prepares older files, and
 * has to run before the build, which drops any section under the top remote's name.
 */
#include "sources/gdrive_layout.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"

namespace ozmir::sources {

namespace {
constexpr std::string_view kMyDrive = "gdrive-mydrive";
constexpr std::string_view kSharedDrives = "gdrive-shareddrives";
constexpr std::string_view kSharedWithMe = "gdrive-sharedwithme";
constexpr std::string_view kTeamDrivePrefix = "gdrive-td-";

// Sections matched here belong to the layout and are dropped at each rebuild, including any whose
// name merely starts with the team drive prefix. The token section must not match, or the sign-in
// would be lost.
bool isLayoutSection(std::string_view name) {
  return name == kGdriveRemote || name == kMyDrive || name == kSharedDrives || name == kSharedWithMe ||
         name.starts_with(kTeamDrivePrefix);
}

bool isAsciiAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// An id goes into a remote connection string unquoted: only characters that
// cannot end the value or start another option.
bool usableId(std::string_view id) {
  // An empty id would pass this test; buildGoogleDriveLayout drops those beforehand.
  return std::all_of(id.begin(), id.end(), [](unsigned char c) { return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; });
}

// One combine entry: "dir=remote:", quoted. The folder name holds no quote,
// so the quoting is the same for rclone's space-separated list reader.
std::string upstreamEntry(std::string_view dir, std::string_view section) {
  return fmt::format("\"{}={}:\"", dir, section);
}

rclone::configSection section(std::string_view name, std::vector<std::string> lines) {
  return {std::string(name), std::move(lines)};
}

std::string joinEntries(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ' ';
    out += e;
  }
  return out;
}
}  // namespace

void to_json(nlohmann::json& j, const GoogleSharedDrive& d) {
  j = nlohmann::json{{"id", d.id}, {"kind", d.kind}, {"name", d.name}};
}

// A missing or non-string field becomes an empty string, so one odd drive does not make the whole
// list fail.
void from_json(const nlohmann::json& j, GoogleSharedDrive& d) {
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  d.id = text("id");
  d.kind = text("kind");
  d.name = text("name");
}

Result<std::vector<GoogleSharedDrive>> parseSharedDrives(std::string_view json) {
  // The last argument turns exceptions off: bad text comes back as a discarded value, tested next.
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded()) return fail("parsing shared drive list: not JSON");
  if (parsed.is_null()) return std::vector<GoogleSharedDrive>{};
  if (!parsed.is_array()) return fail("parsing shared drive list: not a JSON array");
  std::vector<GoogleSharedDrive> drives;
  for (const auto& item : parsed) {
    if (!item.is_object()) return fail("parsing shared drive list: an element is not an object");
    drives.push_back(item.get<GoogleSharedDrive>());
  }
  return drives;
}

// Replaces what would break an entry of the form "dir=remote:" or a folder name: A/B="x" becomes
// A-B-'x'. Non-ASCII bytes pass through, so accents survive. A name with nothing usable left
// becomes "Drive".
std::string sanitizeUpstreamDir(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c == '"') out += '\'';
    else if (c == '/' || c == '\\' || c == '=') out += '-';
    else if (c < 0x20 || c == 0x7f) out += ' ';
    else out += static_cast<char>(c);
  }
  out = trimSpace(out);
  if (out.empty() || out == "." || out == "..") return "Drive";
  return out;
}

// Also records the result in "used", so the set must be shared by all names of one folder: three
// drives called Ventes become Ventes, Ventes (2) and Ventes (3).
std::string uniqueUpstreamDir(const std::string& name, std::set<std::string>& used) {
  std::string candidate = name;
  for (int n = 2; used.contains(candidate); ++n) candidate = fmt::format("{} ({})", name, n);
  used.insert(candidate);
  return candidate;
}

std::string teamDriveSection(std::string_view id) {
  std::string out(kTeamDrivePrefix);
  for (unsigned char c : id) out += (isAsciiAlnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  return out;
}

Result<LayoutResult> buildGoogleDriveLayout(rclone::ParsedConfig config, const std::vector<GoogleSharedDrive>& drives) {
  LayoutResult r;
  // Old layout sections go first, so a rebuild neither duplicates them nor keeps drives that are
  // no longer listed. Other sections, the token's among them, stay as they are.
  std::erase_if(config.sections, [](const rclone::configSection& s) { return isLayoutSection(s.name); });
  bool connected = std::any_of(config.sections.begin(), config.sections.end(),
                               [](const rclone::configSection& s) { return s.name == kGdriveTokenSection; });
  if (!connected)
    return failf("no [{}] section in rclone.conf: Google Drive is not connected", kGdriveTokenSection);

  const std::string token(kGdriveTokenSection);
  // Folder names need to be unique only within their own combine, hence one set for the top level
  // and one for the shared drives. Section names share the whole file and have their own set.
  std::set<std::string> topNames, driveNames, sectionNames;
  std::vector<std::string> top, shared;
  auto& out = config.sections;

  top.push_back(upstreamEntry(uniqueUpstreamDir("Mon Drive", topNames), kMyDrive));
  out.push_back(section(kMyDrive, {"type = alias", "remote = " + token + ":"}));

  for (const auto& d : drives) {
    std::string id = trimSpace(d.id);
    if (id.empty()) continue;
    if (!usableId(id)) {
      r.skipped.push_back(id);
      continue;
    }
    std::string name = trimSpace(d.name);
    std::string dir = uniqueUpstreamDir(sanitizeUpstreamDir(name.empty() ? id : name), driveNames);
    // Two ids may differ only in the characters replaced in the section name.
    std::string alias = teamDriveSection(id);
    // Ids a.b and a_b both give gdrive-td-a_b, so the second drive gets gdrive-td-a_b_2. The alias
    // still carries the real id in its remote line.
    for (int n = 2; sectionNames.contains(alias); ++n) alias = fmt::format("{}_{}", teamDriveSection(id), n);
    sectionNames.insert(alias);
    shared.push_back(upstreamEntry(dir, alias));
    // Options in the connection string apply to this alias alone, so one token section can serve
    // every drive.
    out.push_back(section(alias, {"type = alias",
                                  fmt::format("remote = {},team_drive={},root_folder_id=:", token, id)}));
  }
  // Without a usable drive both the section and its top folder are left out, as a combine needs at
  // least one upstream.
  if (!shared.empty()) {
    out.push_back(section(kSharedDrives, {"type = combine", "upstreams = " + joinEntries(shared)}));
    top.push_back(upstreamEntry(uniqueUpstreamDir("Drive partagés", topNames), kSharedDrives));
  }
  top.push_back(upstreamEntry(uniqueUpstreamDir("Partagés avec moi", topNames), kSharedWithMe));
  out.push_back(section(kSharedWithMe, {"type = alias", "remote = " + token + ",shared_with_me=true:"}));
  // Written last, because its upstream list is complete only now.
  out.push_back(section(kGdriveRemote, {"type = combine", "upstreams = " + joinEntries(top)}));
  r.config = std::move(config);
  return r;
}

// Only a "gdrive" section of type drive counts as legacy; one of type combine is the layout itself
// and is not matched. The search runs from the end, so the last match is taken.
std::optional<rclone::ParsedConfig> migrateLegacyGoogleDrive(rclone::ParsedConfig config) {
  auto& sections = config.sections;
  auto legacy = std::find_if(sections.rbegin(), sections.rend(), [](const rclone::configSection& s) {
    return s.name == kGdriveRemote && s.value("type") == "drive";
  });
  if (legacy == sections.rend()) return std::nullopt;
  bool hasToken = std::any_of(sections.begin(), sections.end(),
                              [](const rclone::configSection& s) { return s.name == kGdriveTokenSection; });
  // base() of a reverse iterator points one element further on, so stepping once first gives the
  // forward iterator to the section found.
  auto at = std::next(legacy).base();
  // An existing token section wins and the legacy one is removed. Otherwise the legacy section is
  // renamed in place, which keeps its token and options.
  if (hasToken) sections.erase(at);
  else at->name = std::string(kGdriveTokenSection);
  return config;
}

}  // namespace ozmir::sources
