/*
 * Keeps the resume state of one import in a JSON file. saveNtfsResumeState() checks a full state
 * and updateNtfsResumeStateStage() loads the stored one and changes its stage; both end in
 * write(), which stamps the time and replaces the file atomically. Loading tells an absent state,
 * an empty optional, from an unreadable one, an error. No lock spans the update's read and
 * rewrite, so writers have to take turns.
 */
#include "transfer/ntfs_resume_state.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/base_dir.h"
#include "core/path_utf8.h"
#include "os/file_write.h"
#include "host/host.h"

namespace ozmir::transfer {

namespace fs = std::filesystem;

namespace {
// Local date and time to the second with its UTC offset ("+02:00"), from the
// operating system's own view of the zone: the C library's "%z" is not
// reliable on every system the program runs on.
std::string nowLocalRfc3339() {
  host::LocalTime local = host::localTime(std::time(nullptr));
  const std::tm& tm = local.fields;
  long off = local.utcOffsetSeconds;
  // The sign is taken off first so that the divisions work on a positive number: -12600 seconds
  // gives '-', 12600 / 3600 = 3 and 210 % 60 = 30, printed as "-03:30".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600, (off / 60) % 60);
}
}  // namespace

void to_json(nlohmann::json& j, const NtfsResumeState& s) {
  j = nlohmann::json{{"providerID", s.ProviderID}, {"localPaths", s.LocalPaths}};
  if (!s.DestinationFolderID.empty()) j["destinationFolderID"] = s.DestinationFolderID;
  j["copyNtfsRights"] = s.CopyNtfsRights;
  j["preserveInheritance"] = s.PreserveInheritance;
  j["includeDenyPermissions"] = s.IncludeDenyPermissions;
  j["scanBeforeCopy"] = s.ScanBeforeCopy;
  j["stage"] = s.Stage;
  j["updatedAt"] = s.UpdatedAt;
}

// A missing key takes the default given here, so files with fewer keys still load. A value that
// cannot be converted, such as a string for providerID, throws, and loadNtfsResumeState() turns
// that into an error.
void from_json(const nlohmann::json& j, NtfsResumeState& s) {
  s.ProviderID = j.value("providerID", int64_t{0});
  s.LocalPaths = j.value("localPaths", std::vector<std::string>{});
  s.DestinationFolderID = j.value("destinationFolderID", "");
  s.CopyNtfsRights = j.value("copyNtfsRights", false);
  s.PreserveInheritance = j.value("preserveInheritance", false);
  s.IncludeDenyPermissions = j.value("includeDenyPermissions", false);
  s.ScanBeforeCopy = j.value("scanBeforeCopy", false);
  s.Stage = j.value("stage", "");
  s.UpdatedAt = j.value("updatedAt", "");
}

fs::path ntfsResumeStateFile(const fs::path& dataDir) { return dataDir / "ntfs_resume_state.json"; }

namespace {
// Takes its own copy, so the time stamp replaces whatever UpdatedAt the caller had set. The
// strings must be UTF-8, since dump() throws on anything else.
Status write(const fs::path& file, NtfsResumeState state) {
  state.UpdatedAt = nowLocalRfc3339();
  return os::writeFileAtomic(file, nlohmann::json(state).dump(2));
}
}  // namespace

Status saveNtfsResumeState(const fs::path& file, NtfsResumeState state) {
  if (state.ProviderID == 0) return fail("providerID is required");
  if (!state.CopyNtfsRights) return fail("copyNtfsRights must be true");
  if (state.LocalPaths.empty()) return fail("localPaths is required");
  if (state.Stage.empty()) state.Stage = "transferring";
  return write(file, std::move(state));
}

Result<std::optional<NtfsResumeState>> loadNtfsResumeState(const fs::path& file) {
  std::error_code ec;
  // No file means no import to resume, which is a normal answer. A failed existence check gives
  // false as well and ends here too.
  if (!fs::exists(file, ec)) return std::optional<NtfsResumeState>{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return failf("failed to read {}", core::pathToUtf8(file));
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off, malformed or empty text yields a discarded value, which is not an
  // object; the check below therefore catches it together with valid JSON of another shape.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return failf("failed to decode {}: not a JSON object", core::pathToUtf8(file));
  NtfsResumeState s;
  try {
    s = j.get<NtfsResumeState>();
  } catch (const nlohmann::json::exception& e) {
    return failf("failed to decode {}: {}", core::pathToUtf8(file), e.what());
  }
  if (s.Stage.empty()) s.Stage = "transferring";
  return std::optional<NtfsResumeState>(std::move(s));
}

Status clearNtfsResumeState(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  // An absent file counts as cleared, so clearing twice succeeds.
  if (ec && ec != std::errc::no_such_file_or_directory) return failf("failed to remove {}: {}", core::pathToUtf8(file), ec.message());
  return {};
}

Status updateNtfsResumeStateStage(const fs::path& file, int64_t providerID, const std::string& stage) {
  auto state = OZ_TRY(loadNtfsResumeState(file));
  if (!state) return {};
  // A state of another provider is left alone and reported as success: 5 against a stored 7
  // changes nothing. A zero on either side matches any provider.
  if (providerID != 0 && state->ProviderID != 0 && providerID != state->ProviderID) return {};
  state->Stage = stage;
  return write(file, std::move(*state));
}

}  // namespace ozmir::transfer
