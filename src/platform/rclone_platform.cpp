// Rclone's bound platform methods: the front-end's calls, handled by
// platform_api.
#include "platform/platform_api.h"

namespace ozmir::rclone {

Result<bool> Rclone::IsCurrentUserAdmin(const Cancel& cancel) { return platform::IsCurrentUserAdmin(*this, cancel); }

Result<std::vector<RcloneItem>> Rclone::ListArvelloFolders(const Cancel& cancel, const std::string& parentFolderID) {
  return platform::ListArvelloFolders(*this, cancel, parentFolderID);
}

Result<int64_t> Rclone::CountArvelloFiles(const Cancel& cancel, const std::string& folderID) {
  return platform::CountArvelloFiles(*this, cancel, folderID);
}

Result<int64_t> Rclone::GetDestCount(const Cancel& cancel) { return platform::GetDestCount(*this, cancel); }

void Rclone::SetDestRoot(const std::string& folderID) { platform::SetDestRoot(*this, folderID); }

Result<std::string> Rclone::getArvelloRootIDFromConfig() const { return platform::getArvelloRootIDFromConfig(*this); }

Result<std::string> Rclone::ResolveArvelloFolderID(const Cancel& cancel, const std::string& destRemote,
                                                   const std::string& folderName) {
  return platform::ResolveArvelloFolderID(*this, cancel, destRemote, folderName);
}

}  // namespace ozmir::rclone
