// Tokens in rclone.conf: the platform token kept current after each sign-in
// and refresh, provider tokens put back after a restart, and provider tokens
// handed on for saving after a connection.
#include "core/logger.h"
#include "core/providers.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/config_file.h"
#include "rclone/config_sections.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

Status Rclone::UpdateArvelloTokenInConfig() { return config_->updatePlatformToken(); }

Status Rclone::injectTokenIntoConfig(const std::string& kind, const std::string& tokenJSON) {
  // The token comes from the catalogue: a line break in it would write
  // lines of its own into the file.
  if (!safeConfigValue(tokenJSON)) return failf("refusing {} token: it contains a line break", kind);
  if (kind == "gdrive" && core::settings().gdriveSharedDrives && hooks.migrateGoogleDriveLayout) {
    auto migrated = hooks.migrateGoogleDriveLayout();
    if (!migrated) OZ_LOG("[rclone] injectTokenIntoConfig: Google Drive migration failed: {}", migrated.error());
    else if (*migrated) OZ_LOG("[rclone] injectTokenIntoConfig: migrated Google Drive to the combine layout");
  }
  return config_->replaceProviderToken(kind, tokenJSON);
}

Status Rclone::persistToken(const std::string& kind, const std::string& output) {
  const auto& names = core::providerNameByKind();
  auto it = names.find(kind);
  if (it == names.end() || !hooks.saveProviderToken) return ok();
  return hooks.saveProviderToken(it->second, kind, output);
}

}  // namespace ozmir::rclone
