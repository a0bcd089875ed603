#include "sources/connectors.h"

#include "rclone/rclone.h"

namespace ozmir::sources {

void Connectors::installHooks() {
  auto& h = rc_.hooks;
  h.migrateGoogleDriveLayout = [this] { return migrateLegacyGoogleDriveConfig(); };
  h.enforceGoogleDriveCombine = [this] { enforceGoogleDriveCombine(); };
  h.enforceDropboxRootNamespace = [this] { enforceDropboxRootNamespace(); };
  h.enforceOneDriveDrive = [this] { enforceOneDriveDrive(); };
  h.enforceSharePointDriveType = [this] { enforceSharePointDriveType(); };
}

}  // namespace ozmir::sources
