#pragma once
// The platform as the rights application sees it: folder ids from names and
// the rights request. The real one talks to the platform's REST service;
// tests give their own.
#include <memory>
#include <string>

#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::rclone {
class Rclone;
}

namespace ozmir::ntfs {

struct ChildAnswer {
  std::string id;
  bool found = false;
};

// The children of platform folders below one root, each parent listed once.
class ChildLookup {
public:
  virtual ~ChildLookup() = default;
  virtual Result<ChildAnswer> child(const std::string& parentID, const std::string& lowerName) = 0;
};

class RightsPlatform {
public:
  virtual ~RightsPlatform() = default;
  // The id of the folder named `folderName` below the destination remote.
  virtual Result<std::string> resolveRoot(const std::string& destRemote, const std::string& folderName) = 0;
  // A fresh lookup (its own cache) for one root.
  virtual std::unique_ptr<ChildLookup> childLookup() = 0;
  // One rights request; the caller holds a slot of the platform gate.
  virtual Status setRights(const std::string& folderIDPath, const std::string& targetID, bool read, bool write,
                           bool manage) = 0;
};

// The platform's REST service, under `cancel`.
std::unique_ptr<RightsPlatform> restRightsPlatform(rclone::Rclone& rc, Cancel cancel);

}  // namespace ozmir::ntfs
