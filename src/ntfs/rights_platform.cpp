/*
 * Backs the rights application's view of the platform with real requests: it turns a root's name
 * into a folder id, finds children by parent id and lower-case name, and sends single rights
 * requests. Each childLookup() call gives an object with its own cache, so roots worked on at the
 * same time share no cached answers. The rclone object is held by reference and must outlive both
 * classes.
 */
#include "ntfs/rights_platform.h"

#include "platform/directory.h"
#include "platform/folder_cache.h"
#include "platform/platform_api.h"

namespace ozmir::ntfs {
namespace {

class CachedChildren : public ChildLookup {
public:
  CachedChildren(rclone::Rclone& rc, Cancel cancel) : rc_(rc), cancel_(std::move(cancel)) {}
  Result<ChildAnswer> child(const std::string& parentID, const std::string& lowerName) override {
    // A child that does not exist is a successful answer with `found` false; only a failed lookup
    // is an error.
    auto c = OZ_TRY(cache_.getOrFetchChildID(rc_, cancel_, parentID, lowerName));
    return ChildAnswer{c.id, c.found};
  }

private:
  rclone::Rclone& rc_;
  Cancel cancel_;
  platform::ntfsFolderCache cache_;
};

class RestRightsPlatform : public RightsPlatform {
public:
  RestRightsPlatform(rclone::Rclone& rc, Cancel cancel) : rc_(rc), cancel_(std::move(cancel)) {}
  Result<std::string> resolveRoot(const std::string& destRemote, const std::string& folderName) override {
    return platform::ResolveArvelloFolderID(rc_, cancel_, destRemote, folderName);
  }
  std::unique_ptr<ChildLookup> childLookup() override { return std::make_unique<CachedChildren>(rc_, cancel_); }
  Status setRights(const std::string& folderIDPath, const std::string& targetID, bool read, bool write,
                   bool manage) override {
    return platform::setArvelloFolderRights(rc_, cancel_, folderIDPath, targetID, read, write, manage);
  }

private:
  rclone::Rclone& rc_;
  Cancel cancel_;
};

}  // namespace

std::unique_ptr<RightsPlatform> restRightsPlatform(rclone::Rclone& rc, Cancel cancel) {
  return std::make_unique<RestRightsPlatform>(rc, std::move(cancel));
}

}  // namespace ozmir::ntfs
