#pragma once
// Applying one chosen folder's rights tree to its platform counterpart:
// depth after depth, up to 6 folders of a depth at once, so that a folder's
// platform id is known before its children are looked up. The platform's
// rights cannot deny, so an account receives on a folder what its Allow
// rules give there minus what its Deny rules take away there (a Deny of
// reading takes the folder away entirely, a Deny of writing leaves it
// read-only); each folder where that changed an account's rights is named.
// What fails is counted and kept for a retry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "ntfs/failures.h"
#include "ntfs/progress.h"
#include "ntfs/rights_platform.h"
#include "ntfs/rights_tree.h"
#include "ntfs/user_mapping.h"

namespace ozmir::ntfs {

inline constexpr int kFolderWorkers = 6;
inline constexpr int kRootWorkers = 6;

struct ApplyRun {
  RightsPlatform& platform;
  const TargetMap& targets;
  RightsProgress& progress;
  FailureLog& failures;
  Cancel cancel;
  std::string destination;  // the destination remote, for a retry
};

// The parts of a local path ("\" and "/" both separate).
std::vector<std::string> localPathParts(std::string_view path);
// The parts of `path` below `root`; nothing when it is not below it.
std::optional<std::vector<std::string>> relativeParts(std::string_view root, std::string_view path);

// An account whose rights on a folder a Deny rule cut down.
struct LimitedRight {
  std::string principal, sid, targetID;
  std::string what;  // "no rights: reading is denied", ...
  bool operator==(const LimitedRight&) const = default;
};

// The requests a folder's rules make: one per mapped account, in the order
// its first rule comes, with its Allow classes less its Deny classes.
// `denied` counts the mapped Deny rules; `limited` receives the accounts
// whose rights they cut down.
std::vector<PendingRight> pendingRights(const NTFSRightsInfo& folder, const TargetMap& targets, int* denied = nullptr,
                                        std::vector<LimitedRight>* limited = nullptr);

// The tree onto the platform folder `folderID`. Never fails: every problem
// is logged, counted and kept.
void applyTree(ApplyRun& run, const NTFSRightsInfo& tree, const std::string& folderID);

// A root whose platform folder was not found: it and everything below it
// are counted and kept as unresolved.
void markRootUnresolved(ApplyRun& run, const NTFSRightsInfo& tree, const std::string& why);

// Sends the requests of one folder; failures are counted and kept.
void sendRights(ApplyRun& run, const std::string& root, const std::string& localPath,
                const std::string& folderIDPath, const std::vector<PendingRight>& rights);

}  // namespace ozmir::ntfs
