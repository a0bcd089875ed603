/*
 * Points the hooks of Rclone at this object's methods through lambdas that hold a bare "this", so
 * the Connectors object must stay alive for as long as a hook can be called.
 */
#include "sources/connectors.h"

#include "rclone/rclone.h"

namespace ozmir::sources {

void Connectors::installHooks() {
  auto& h = rc_.hooks;
  h.migrateGoogleDriveLayout = [this] { return migrateLegacyGoogleDriveConfig(); };
  h.enforceGoogleDriveCombine = [this](const Cancel& cancel) { enforceGoogleDriveCombine(cancel); };
  h.enforceDropboxRootNamespace = [this](const Cancel& cancel) { enforceDropboxRootNamespace(cancel); };
  h.enforceOneDriveDrive = [this](const Cancel& cancel) { enforceOneDriveDrive(cancel); };
  h.enforceSharePointDriveType = [this](const Cancel& cancel) { enforceSharePointDriveType(cancel); };
}

}  // namespace ozmir::sources
