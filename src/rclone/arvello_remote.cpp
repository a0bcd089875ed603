// Rclone's platform remote methods, kept for their callers until they reach
// the ConfigFile directly.
#include "rclone/config_file.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

std::string Rclone::arvelloRcloneToken() const { return config_->platformTokenJSON(); }

Status Rclone::ConfigureArvelloRemote(const std::string& baseURL, const std::string& rootID) {
  return config_->writePlatformRemote(baseURL, rootID);
}

}  // namespace ozmir::rclone
