// Tokens in rclone.conf: the platform token kept current after each sign-in
// and refresh, provider tokens put back after a restart, and provider tokens
// handed on for saving after a connection.
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/providers.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/config_edit.h"
#include "rclone/config_sections.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

namespace {
// Replaces the first line of the section whose key is exactly "token";
// false when the section has none.
bool replaceTokenLine(std::vector<std::string>& lines, const SectionSpan& span, const std::string& tokenJSON) {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    if (!lineKeyIs(lines[i], "token")) continue;
    lines[i] = "token = " + tokenJSON;
    return true;
  }
  return false;
}
}  // namespace

Status Rclone::UpdateArvelloTokenInConfig() {
  std::string path = core::pathToUtf8(ConfigPath);
  std::lock_guard fileLock(configFileMu);
  auto text = readConfigFile(ConfigPath);
  if (!text) {
    OZ_LOG("[rclone] UpdateArvelloTokenInConfig: failed to read {}: {}", quote(path), text.error());
    return std::unexpected(text.error());
  }
  auto lines = splitConfigLines(*text);
  auto span = findSection(lines, "arvello", SectionRule::Prefix);
  if (!span || !replaceTokenLine(lines, *span, arvelloRcloneToken())) {
    OZ_LOG("[rclone] UpdateArvelloTokenInConfig: did not find token line in [arvello] section of {}", quote(path));
    return ok();
  }
  if (auto st = writeConfigFile(ConfigPath, joinConfigLines(lines)); !st) {
    OZ_LOG("[rclone] UpdateArvelloTokenInConfig: failed to write {}: {}", quote(path), st.error());
    return st;
  }
  return ok();
}

Status Rclone::injectTokenIntoConfig(const std::string& kind, const std::string& tokenJSON) {
  // The token comes from the catalogue: a line break in it would write
  // lines of its own into the file.
  if (!safeConfigValue(tokenJSON)) return failf("refusing {} token: it contains a line break", kind);
  if (kind == "gdrive" && core::settings().gdriveSharedDrives && hooks.migrateGoogleDriveLayout) {
    auto migrated = hooks.migrateGoogleDriveLayout();
    if (!migrated) OZ_LOG("[rclone] injectTokenIntoConfig: Google Drive migration failed: {}", migrated.error());
    else if (*migrated) OZ_LOG("[rclone] injectTokenIntoConfig: migrated Google Drive to the combine layout");
  }
  std::lock_guard fileLock(configFileMu);
  auto text = readConfigFile(ConfigPath);
  if (!text) return wrapErr("failed to read rclone config", text.error());

  std::string section = kind;
  if (kind == "gdrive") {
    section = "gdrive";
    for (const auto& s : parseConfigSections(*text).sections)
      if (s.name == "gdrive-oauth") section = "gdrive-oauth";
  }
  auto lines = splitConfigLines(*text);
  if (auto span = findSection(lines, section, SectionRule::Exact)) replaceTokenLine(lines, *span, tokenJSON);
  if (auto st = writeConfigFile(ConfigPath, joinConfigLines(lines)); !st)
    return wrapErr("failed to write rclone config", st.error());
  return ok();
}

Status Rclone::persistToken(const std::string& kind, const std::string& output) {
  const auto& names = core::providerNameByKind();
  auto it = names.find(kind);
  if (it == names.end() || !hooks.saveProviderToken) return ok();
  return hooks.saveProviderToken(it->second, kind, output);
}

}  // namespace ozmir::rclone
