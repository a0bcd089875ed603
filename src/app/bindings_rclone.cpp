#include "app/bindings.h"
#include "core/time_text.h"
#include "rclone/rclone.h"

namespace ozmir::app {

void bindRclone(bridge::Registry& r, rclone::Rclone& rc, CancelSource) {
  r.bind("Rclone", "CancelExternalProviderOAuth", [&rc]() { rc.CancelExternalProviderOAuth(); });
  r.bind("Rclone", "KillAllRcloneProcesses", [&rc]() { rc.KillAllRcloneProcesses(); });
  r.bind("Rclone", "UpdateArvelloTokenInConfig", [&rc]() { return rc.UpdateArvelloTokenInConfig(); });
  r.bind("Rclone", "ConfigureArvelloRemote",
         [&rc](std::string baseURL, std::string rootID) { return rc.ConfigureArvelloRemote(baseURL, rootID); });
  // The page passes the expiry as text; an empty text means "unknown".
  r.bind("Rclone", "SetArvelloInfo",
         [&rc](std::string platform, std::string token, std::string refresh, int64_t expiresIn,
               std::string expiry) -> Status {
           auto when = parseCatalogueTime(expiry);
           if (!when) return std::unexpected(when.error());
           rc.SetArvelloInfo(platform, token, refresh, expiresIn, *when);
           return {};
         });
}

}  // namespace ozmir::app
