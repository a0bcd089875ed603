// Rclone's bound platform methods: the front-end's calls, each ended by the
// window's cancellation and otherwise handled by platform_api.
#include "platform/platform_api.h"

namespace ozmir::rclone {
namespace {

Cancel windowCancel(const Rclone& rc) {
  auto ctx = rc.context();
  return ctx ? ctx->cancel() : Cancel::none();
}

}  // namespace

Result<bool> Rclone::IsCurrentUserAdmin() { return platform::IsCurrentUserAdmin(*this, windowCancel(*this)); }

Result<std::vector<RcloneItem>> Rclone::ListArvelloFolders(const std::string& parentFolderID) {
  return platform::ListArvelloFolders(*this, windowCancel(*this), parentFolderID);
}

Result<int64_t> Rclone::CountArvelloFiles(const std::string& folderID) {
  return platform::CountArvelloFiles(*this, windowCancel(*this), folderID);
}

Result<int64_t> Rclone::GetDestCount() { return platform::GetDestCount(*this, windowCancel(*this)); }

void Rclone::SetDestRoot(const std::string& folderID) { platform::SetDestRoot(*this, folderID); }

Result<std::string> Rclone::getArvelloRootIDFromConfig() const { return platform::getArvelloRootIDFromConfig(*this); }

Result<std::string> Rclone::ResolveArvelloFolderID(const std::string& destRemote, const std::string& folderName) {
  return platform::ResolveArvelloFolderID(*this, windowCancel(*this), destRemote, folderName);
}

}  // namespace ozmir::rclone
