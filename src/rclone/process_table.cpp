// The shut-down and sign-in ends of the runner's process table. Only
// processes started here are ever ended; a user's own rclone jobs on the
// same machine are left alone.
#include "core/logger.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

void Rclone::StopBackgroundWork() { background_.stopAndJoin(); }

bool Rclone::startBackground(std::function<void(std::stop_token)> fn) { return background_.start(std::move(fn)); }

void Rclone::killOldAuthServers() {
  // Each sign-in process is ended with everything it started; the
  // connection waiting on it then fails with rclone's error.
  runner_.killAll(ProcessRole::SignIn);
}

void Rclone::CancelExternalProviderOAuth() {
  OZ_LOG("[Rclone] Cancelling external provider OAuth flow");
  killOldAuthServers();
}

}  // namespace ozmir::rclone
