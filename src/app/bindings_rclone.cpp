#include "app/backend.h"
#include "app/bindings.h"
#include "core/logger.h"
#include "rclone/rclone.h"
#include "rclone/rclone_item.h"

namespace ozmir::app {

void bindRclone(bridge::Registry& r, Backend& b, CancelSource cancel) {
  rclone::Rclone& rc = b.rclone;
  r.bind("Rclone", "CancelExternalProviderOAuth", [&rc]() { rc.CancelExternalProviderOAuth(); });
  // Not called by the page: bench_import_scale stops an import halfway with it.
  r.bind("Rclone", "KillAllRcloneProcesses", [&rc]() {
    OZ_LOG("[Rclone] Killing tracked rclone processes on app shutdown");
    rc.runner().killAll(rclone::ProcessRole::Work);
  });
  r.bind("Rclone", "ConfigureArvelloRemote",
         [&rc](std::string baseURL, std::string rootID) { return rc.ConfigureArvelloRemote(baseURL, rootID); });
  // SetArvelloInfo is bound with Auth, which owns the platform token.

  // The platform's folder tree and account.
  r.bind("Rclone", "IsCurrentUserAdmin", [&rc, cancel]() { return rc.IsCurrentUserAdmin(cancel()); });
  r.bind("Rclone", "ListArvelloFolders",
         [&rc, cancel](std::string parentID) { return rc.ListArvelloFolders(cancel(), parentID); });
  r.bind("Rclone", "SetDestRoot", [&rc](std::string folderID) { rc.SetDestRoot(folderID); });
}

}  // namespace ozmir::app
