// Repairs of the Dropbox, OneDrive and SharePoint remotes right after
// rclone created them: a Dropbox team account is rooted at its team space,
// OneDrive points at the user's own drive, SharePoint at a library that is
// not that drive. Every problem is logged and the remote stays as it is.
#include <mutex>

#include "core/logger.h"
#include "core/text.h"
#include "rclone/config_edit.h"
#include "rclone/config_sections.h"
#include "rclone/rclone.h"
#include "sources/connectors.h"
#include "sources/web_api.h"

namespace ozmir::sources {

namespace {
using namespace std::chrono_literals;
// The limit handed to each bearerRequest here; a repair makes one request at most.
constexpr auto kRepairLimit = 15s;

// The file's lines; an error text for the log when it cannot be read.
Result<std::vector<std::string>> configLines(rclone::Rclone& rc) {
  // Held for the read only and released on return, so the mutex is free during the web request
  // that follows. The lines can therefore be out of date by the time a repair wants to write, and
  // each repair reads the file again under the lock first.
  std::lock_guard fileLock(rc.configFileMu);
  auto text = rclone::readConfigFile(rc.ConfigPath);
  if (!text) return std::unexpected(text.error());
  return rclone::splitConfigLines(*text);
}

// The access token of the section, or the log text of why there is none.
Result<std::string> sectionAccessToken(const std::vector<std::string>& lines, std::string_view section) {
  // The config value is itself JSON, and accessTokenOf takes the access token out of it. A missing
  // value and an unreadable one give different log texts.
  std::string token = rclone::extractConfigValue(lines, section, "token");
  if (token.empty()) return failf("no token found in [{}] section", section);
  auto access = accessTokenOf(token);
  if (!access) return failf("failed to parse token JSON: {}", access.error());
  return access;
}

// The body of a 200 answer; the log text of anything else.
Result<std::string> okBody(Result<platform::HttpResponse> r, std::string_view service) {
  // Merges the two ways a request can fail, no answer at all and an answer with another status,
  // into one error text, so callers have a single check before they parse.
  if (!r) return failf("{} request failed: {}", service, r.error());
  if (r->status != 200) return failf("{} returned {}: {}", service, r->status, bodyExcerpt(r->body));
  return std::move(r->body);
}

// Gives "" for a missing key and for a value that is not a string, so callers need to test for
// empty only.
std::string jsonText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// Asks Dropbox for the account's root and home namespaces and writes root_namespace only when the
// two differ. Each early return logs its reason and leaves the file untouched.
void Connectors::enforceDropboxRootNamespace(const Cancel& cancel) {
  constexpr std::string_view log = "[rclone] enforceDropboxRootNamespace: ";
  auto lines = configLines(rc_);
  if (!lines) return OZ_LOG("{}failed to read config: {}", log, lines.error());
  auto token = sectionAccessToken(*lines, "dropbox");
  if (!token) return OZ_LOG("{}{}", log, token.error());

  auto body = okBody(bearerRequest(http_, cancel, "POST", dropboxUrl("/2/users/get_current_account"), *token,
                                   kRepairLimit),
                     "API");
  if (!body) return OZ_LOG("{}{}", log, body.error());
  auto account = nlohmann::json::parse(*body, nullptr, false);
  // The lookup runs only on an object; any other answer gets end(), which the next check turns
  // into the log line. That check has to come before rootInfo is dereferenced.
  auto rootInfo = account.is_object() ? account.find("root_info") : account.end();
  if (account.is_discarded() || !account.is_object() || rootInfo == account.end() || !rootInfo->is_object())
    return OZ_LOG("{}failed to parse account response: {}", log,
                  account.is_discarded() ? "not JSON" : "no root_info object");
  std::string tag = jsonText(*rootInfo, ".tag");
  std::string rootNs = jsonText(*rootInfo, "root_namespace_id");
  std::string homeNs = jsonText(*rootInfo, "home_namespace_id");
  OZ_LOG("{}root_info tag={} root_ns={} home_ns={}", log, quote(tag), rootNs, homeNs);

  // Equal ids mean the home space already is the root: root 12 and home 12 change nothing, root 34
  // and home 12 go on to write 34. An empty root id also stops here, so an incomplete answer never
  // overwrites the setting.
  if (rootNs.empty() || rootNs == homeNs)
    return OZ_LOG("{}no separate team space, leaving home namespace as root", log);
  // Stays held from this second read to the end of the method, so nothing that takes the same
  // mutex can change the file between the read and the write. The lines are read afresh because
  // the file may have changed during the request.
  std::lock_guard fileLock(rc_.configFileMu);
  auto text = rclone::readConfigFile(rc_.ConfigPath);
  if (!text) return OZ_LOG("{}failed to read config: {}", log, text.error());
  auto now = rclone::splitConfigLines(*text);
  if (rclone::extractConfigValue(now, "dropbox", "root_namespace") == rootNs)
    return OZ_LOG("{}root_namespace already set to {}", log, rootNs);
  OZ_LOG("{}team space detected → setting root_namespace = {}", log, rootNs);
  if (auto set = rclone::upsertConfigKey(rc_.ConfigPath, std::move(now), "dropbox", "root_namespace", rootNs); !set)
    OZ_LOG("{}the remote stays rooted at the home space: {}", log, set.error());
}

// Compares the configured drive with the one Graph reports for the signed-in user, and patches id
// and type together when they disagree.
void Connectors::enforceOneDriveDrive(const Cancel& cancel) {
  constexpr std::string_view log = "[rclone] enforceOneDriveDrive: ";
  auto lines = configLines(rc_);
  if (!lines) return OZ_LOG("{}failed to read config: {}", log, lines.error());
  std::string driveId = rclone::extractConfigValue(*lines, "onedrive", "drive_id");
  std::string driveType = rclone::extractConfigValue(*lines, "onedrive", "drive_type");
  auto token = sectionAccessToken(*lines, "onedrive");
  if (!token) return OZ_LOG("{}{}", log, token.error());

  auto body = okBody(bearerRequest(http_, cancel, "GET", graphUrl("/me/drive"), *token, kRepairLimit),
                     "Graph API");
  if (!body) return OZ_LOG("{}{}", log, body.error());
  auto drive = parseDrive(*body);
  // Turns a parsed answer that lacks an id or a type into an error, so that the next line handles
  // it like a parse failure and no empty value reaches the config.
  if (drive && (drive->id.empty() || drive->driveType.empty())) drive = fail("no id or driveType");
  if (!drive) return OZ_LOG("{}failed to parse Graph response: {}", log, drive.error());
  OZ_LOG("{}/me/drive → id={} type={} name={}", log, drive->id, drive->driveType, quote(drive->name));

  // A missing drive_type is accepted when the id matches: id A without a type against A/business
  // is left alone, while A/personal against A/business is rewritten.
  if (driveId == drive->id && (driveType == drive->driveType || driveType.empty()))
    return OZ_LOG("{}config already correct, no changes needed", log);
  OZ_LOG("{}fixing drive_id from {} to {} (type {} → {})", log, driveId, drive->id, driveType, drive->driveType);
  // From here the mutex is held until the patch is done. configLinesLocked() is used because
  // configLines() would lock the mutex this thread already holds.
  std::lock_guard fileLock(rc_.configFileMu);
  auto now = configLinesLocked();
  if (!now) return OZ_LOG("{}failed to read config: {}", log, now.error());
  if (auto patched = rclone::patchConfigSection(rc_.ConfigPath, std::move(*now), "onedrive", drive->id, drive->driveType);
      !patched)
    OZ_LOG("{}drive_id stays {}: {}", log, driveId, patched.error());
}

// Unlike the other two repairs, this one goes on to the patch step when the web request fails,
// then with an empty drive id.
void Connectors::enforceSharePointDriveType(const Cancel& cancel) {
  constexpr std::string_view log = "[rclone] enforceSharePointDriveType: ";
  auto lines = configLines(rc_);
  if (!lines) return OZ_LOG("{}failed to read config: {}", log, lines.error());
  std::string oneDriveId = rclone::extractConfigValue(*lines, "onedrive", "drive_id");
  std::string spId = rclone::extractConfigValue(*lines, "sharepoint", "drive_id");
  std::string spType = rclone::extractConfigValue(*lines, "sharepoint", "drive_type");
  // Both conditions must hold to stop here. A library with its own id passes, and so does any
  // library when OneDrive has no drive_id to clash with. A wrong type leads on to the lookup even
  // if the ids differ.
  if (spType == "documentLibrary" && (spId != oneDriveId || oneDriveId.empty()))
    return OZ_LOG("{}config already correct (drive_type={}, drive_id differs from OneDrive)", log, spType);
  OZ_LOG("{}SharePoint has same drive as OneDrive ({}), discovering root SharePoint site drives via Graph API", log,
         spId);

  // Run as a lambda so that OZ_TRY leaves only the lookup, not the whole method. The result has
  // three outcomes: an id, an empty string when no drive fits, or an error.
  auto chosen = [&]() -> Result<std::string> {
    auto token = OZ_TRY(sectionAccessToken(*lines, "sharepoint"));
    auto body = OZ_TRY(okBody(
        bearerRequest(http_, cancel, "GET", graphUrl("/sites/root/drives"), token, kRepairLimit),
        "Graph API"));
    auto drives = parseDriveList(body);
    if (!drives) return failf("failed to parse Graph response: {}", drives.error());
    OZ_LOG("{}root SharePoint site has {} drives", log, drives->size());
    for (const auto& d : *drives) OZ_LOG("[rclone]   drive: type={} id={} name={}", d.driveType, d.id, quote(d.name));
    // Two passes keep the preference independent of the order Graph returns. With OneDrive on A
    // and the drives A, B (business), C (documentLibrary), this pass picks C although B comes
    // first; without C, the second pass settles for B.
    for (const auto& d : *drives) {
      if (d.driveType == "documentLibrary" && !d.id.empty() && d.id != oneDriveId) {
        OZ_LOG("{}selected drive {} ({})", log, quote(d.name), d.id);
        return d.id;
      }
    }
    for (const auto& d : *drives) {
      if (!d.id.empty() && d.id != oneDriveId) {
        OZ_LOG("{}fallback – selected drive {} ({}, type={})", log, quote(d.name), d.id, d.driveType);
        return d.id;
      }
    }
    OZ_LOG("{}no suitable drive found on root SharePoint site that differs from OneDrive", log);
    return std::string();
  }();
  // Logged without returning: the config is still patched below, with an empty id standing for no
  // drive chosen.
  if (!chosen) OZ_LOG("{}{}", log, chosen.error());

  std::lock_guard fileLock(rc_.configFileMu);
  auto now = configLinesLocked();
  if (!now) return OZ_LOG("{}failed to read config: {}", log, now.error());
  patchSharePointConfig(std::move(*now), chosen ? *chosen : std::string(), spType);
}

// The caller must already hold configFileMu; nothing is locked here. Keep holding it until the
// lines are written back, or a change made in between is lost.
Result<std::vector<std::string>> Connectors::configLinesLocked() {
  auto text = rclone::readConfigFile(rc_.ConfigPath);
  if (!text) return std::unexpected(text.error());
  return rclone::splitConfigLines(*text);
}

// Call with configFileMu held, as the lines replace the whole file. patchSharePointLines works on
// the lines in memory and returns notes for the log, and the file is written once at the end.
void Connectors::patchSharePointConfig(std::vector<std::string> lines, const std::string& driveId,
                                       const std::string& currentType, bool changedAlready) {
  auto r = rclone::patchSharePointLines(std::move(lines), driveId, currentType);
  for (const auto& note : r.notes) OZ_LOG("{}", note);
  // changedAlready is for a caller whose lines carry edits of their own: they are written even if
  // this patch adds nothing to them.
  if (!r.changed && !changedAlready) return;
  if (auto st = rclone::writeConfigFile(rc_.ConfigPath, rclone::joinConfigLines(r.lines)); !st)
    OZ_LOG("[rclone] patchSharePointConfig: failed to write config: {}", st.error());
}

}  // namespace ozmir::sources
