/*
 * Builds a hook that looks for a platform argument such as "arvello:docs" and then asks for a
 * token renewal.
 */
#include "rclone/platform_runs.h"

#include <algorithm>

#include "core/logger.h"
#include "rclone/places.h"

namespace ozmir::rclone {

Runner::BeforeStart renewBeforePlatformRuns(session::Session& session) {
  // The session is held by reference, so it must outlive the returned hook.
  return [&session](const Cancel& cancel, const std::vector<std::string>& args) {
    const bool platform = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a.starts_with(std::string(kPlatformRemote) + ":");
    });
    if (!platform) return;
    if (auto st = session.renewIfExpiringSoon(cancel); !st)
      OZ_LOG("[auth] the platform token expires soon and could not be renewed: {}", st.error());
  };
}

}  // namespace ozmir::rclone
