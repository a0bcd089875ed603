/*
 * Carries the rights of a local folder tree to the platform and records what could not be carried.
 * applyTree sorts the folders by depth, and its workers build each platform path from the parent's
 * entry in folderIDs. A folder that is found goes through applyFolder, where pendingRights merges
 * its rules and sendRights makes the requests; one that is not found goes to unresolved. Both
 * routes advance the progress by one folder, and all workers share the run's progress and
 * failures.
 */
#include "ntfs/apply.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <shared_mutex>
#include <thread>

#include "core/logger.h"
#include "core/text.h"
#include "ntfs/permissions.h"
#include "platform/folder_cache.h"

namespace ozmir::ntfs {

// Empty parts are dropped, so "C:\Data\\x/" gives "C:", "Data", "x", and the leading "\\" of a
// network path leaves no trace.
std::vector<std::string> localPathParts(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before the next part is
      // gathered.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// Whole parts are compared, with case: "C:\Database" is not below "C:\Data", nor is "c:\data\x". A
// path equal to the root gives an empty list, not nullopt.
std::optional<std::vector<std::string>> relativeParts(std::string_view root, std::string_view path) {
  auto r = localPathParts(root), p = localPathParts(path);
  // The size test must come first, because std::equal reads as many parts of p as r has.
  if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
}

// Works in two passes, first gathering what each account is allowed and refused, then subtracting,
// so the order of Allow and Deny rules does not change the rights. Accounts are told apart by
// target id: two principals mapped to the same target end in one request.
std::vector<PendingRight> pendingRights(const NTFSRightsInfo& folder, const TargetMap& targets, int* denied,
                                        std::vector<LimitedRight>* limited) {
  struct Account {
    PendingRight right;  // the first rule's principal and SID
    PermissionClasses allowed, refused;
    std::string denyPrincipal, denySid;
  };
  std::vector<Account> accounts;  // in the order of their first rule
  for (const auto& rule : folder.ACLs) {
    const std::string* target = targets.find(rule);
    // A rule without a mapped target is passed over, and its Deny is not counted either.
    if (!target) continue;
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.right.targetID == *target; });
    if (it == accounts.end()) {
      accounts.push_back({.right = {rule.Principal, rule.SID, *target}});
      // push_back may have moved the accounts, so the iterator is taken anew.
      it = accounts.end() - 1;
    }
    PermissionClasses c = classifyPermissions(rule.Permissions);
    // Managing implies reading and writing on the platform.
    c.read = c.read || c.manage;
    c.write = c.write || c.manage;
    PermissionClasses& into = rule.isDeny() ? it->refused : it->allowed;
    into.read = into.read || c.read;
    into.write = into.write || c.write;
    into.manage = into.manage || c.manage;
    if (rule.isDeny()) {
      if (denied) ++*denied;
      // Kept as a second choice of name for the limited entry, for when the account's first rule
      // has an empty principal or SID.
      if (it->denyPrincipal.empty()) it->denyPrincipal = rule.Principal, it->denySid = rule.SID;
    }
  }
  std::vector<PendingRight> out;
  for (const auto& a : accounts) {
    PendingRight r = a.right;
    // A Deny of reading takes the folder away entirely; a Deny of writing
    // leaves reading; managing goes with either.
    const bool away = a.refused.read;
    // With reading and writing allowed and only writing refused, read stays true, write turns
    // false, and the account is reported as read-only.
    r.read = a.allowed.read && !away;
    r.write = a.allowed.write && !a.refused.write && !away;
    r.manage = a.allowed.manage && !a.refused.manage && !a.refused.write && !away;
    // Compared with what was allowed, not with what was refused: a Deny of something no Allow rule
    // gave changes nothing and is not reported.
    const bool cut = r.read != a.allowed.read || r.write != a.allowed.write || r.manage != a.allowed.manage;
    if (cut && limited) {
      std::string what = !r.read    ? "no rights: reading is denied on the file server"
                         : !r.write ? "read-only: writing is denied on the file server"
                                    : "without managing: changing permissions is denied on the file server";
      limited->push_back({a.right.principal.empty() ? a.denyPrincipal : a.right.principal,
                          a.right.sid.empty() ? a.denySid : a.right.sid, a.right.targetID, std::move(what)});
    }
    // An account left with nothing makes no request at all, rather than one with three false
    // flags.
    if (r.read || r.write || r.manage) out.push_back(std::move(r));
  }
  return out;
}

void sendRights(ApplyRun& run, const std::string& root, const std::string& localPath, const std::string& folderIDPath,
                const std::vector<PendingRight>& rights) {
  for (const auto& r : rights) {
    Status st;
    {
      // The slot lives for the one request and is gone before the failure is logged and stored.
      platform::PlatformLookupSlot slot;
      st = run.platform.setRights(folderIDPath, r.targetID, r.read, r.write, r.manage);
    }
    if (st) continue;
    OZ_LOG("[NTFS-Apply] Warning: Failed to set rights for {} on folder {}: {}", r.principal, folderIDPath, st.error());
    run.progress.addFailedRequests(1);
    // Holds the target, the platform path and the three flags, so the request can be made again
    // without the rules.
    run.failures.add({.kind = "request", .folder = localPath, .principal = r.principal, .sid = r.sid,
                      .targetID = r.targetID, .answer = st.error().message(), .root = root,
                      .destination = run.destination, .folderIDPath = folderIDPath, .read = r.read,
                      .write = r.write, .manage = r.manage});
  }
}

namespace {

void applyFolder(ApplyRun& run, const std::string& root, const NTFSRightsInfo& folder,
                 const std::string& folderIDPath) {
  int denied = 0;
  std::vector<LimitedRight> limited;
  auto rights = pendingRights(folder, run.targets, &denied, &limited);
  if (denied > 0) {
    OZ_LOG("[NTFS-Apply] {} Deny rule(s) on {} not sent: the platform's rights cannot deny", denied, folder.Path);
    run.progress.addSkippedDenyRules(denied);
  }
  // Named to the user, never sent again by a retry: nothing failed, the
  // rights were carried as far as the platform can carry them.
  if (!limited.empty()) run.progress.addLimitedFolders(1);
  for (auto& l : limited) {
    OZ_LOG("[NTFS-Apply] {} on {}: {}", l.principal, folder.Path, l.what);
    run.failures.add({.kind = "limited", .folder = folder.Path, .principal = std::move(l.principal),
                      .sid = std::move(l.sid), .targetID = std::move(l.targetID), .answer = std::move(l.what),
                      .root = root, .destination = run.destination, .folderIDPath = folderIDPath});
  }
  sendRights(run, root, folder.Path, folderIDPath, rights);
  run.progress.increment(1);
}

// Stores the rights worked out for the folder, since there is no platform path to send them to
// yet. The Deny and limited results are not asked for, so they are not counted here.
void unresolved(ApplyRun& run, const std::string& root, const NTFSRightsInfo& folder, const std::string& why) {
  run.progress.addUnresolvedFolders(1);
  run.failures.add({.kind = "unresolved", .folder = folder.Path, .answer = why, .root = root,
                    .destination = run.destination, .rights = pendingRights(folder, run.targets)});
  run.progress.increment(1);
}

// `info` points into the tree given to applyTree, which must outlive the nodes.
struct Node {
  const NTFSRightsInfo* info;
  std::string key;        // relative path, "/"-joined
  std::string parentKey;  // "" for a child of the root
  std::string nameLower;
};

std::string joinParts(const std::vector<std::string>& parts, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (i ? "/" : "") + parts[i];
  return s;
}

// folderIDs holds whole id paths, while the child lookup takes the parent's own id: "12/34" gives
// "34".
std::string lastIdPart(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void markRootUnresolved(ApplyRun& run, const NTFSRightsInfo& tree, const std::string& why) {
  unresolved(run, tree.Path, tree, why);
  // Children is read as a flat list of every folder below the root, at whatever depth, so there is
  // no descent into the children's own lists.
  for (const auto& c : tree.Children) unresolved(run, tree.Path, c, "its chosen folder was not found on the platform");
}

void applyTree(ApplyRun& run, const NTFSRightsInfo& tree, const std::string& folderID) {
  OZ_LOG("[NTFS-Apply] Applying rights (concurrent) to Arvello folder {} (local root={})", folderID, tree.Path);
  const std::string& root = tree.Path;

  std::vector<std::vector<Node>> levels;
  for (const auto& c : tree.Children) {
    auto rel = relativeParts(root, c.Path);
    if (!rel || rel->empty()) {
      OZ_LOG("[NTFS-Apply] Warning: {} is not below {}; left out", c.Path, root);
      // Counted although left out, so that the progress still takes in every child.
      run.progress.increment(1);
      continue;
    }
    size_t depth = rel->size();
    // A depth without folders stays as an empty level and costs one idle pass of the loop below.
    if (levels.size() < depth) levels.resize(depth);
    // With root "C:\Data", the child "C:\Data\Sales\2024" goes to levels[1] with key "Sales/2024"
    // and parent key "Sales".
    levels[depth - 1].push_back(
        Node{&c, joinParts(*rel, depth), joinParts(*rel, depth - 1), toLowerAscii(rel->back())});
  }

  std::shared_mutex foldersMu;  // guards folderIDs
  // The empty key is the root itself, which is what the parent key of a depth 1 folder comes to.
  std::map<std::string, std::string> folderIDs{{"", folderID}};
  auto children = run.platform.childLookup();

  applyFolder(run, root, tree, folderID);

  for (const auto& level : levels) {
    std::atomic<size_t> next{0};
    auto work = [&] {
      // The atomic counter hands each index to one worker, so no folder is treated twice.
      for (size_t i = next++; i < level.size(); i = next++) {
        // Folders not yet taken are then neither counted nor recorded as failures.
        if (run.cancel.done()) return;
        const Node& n = level[i];
        std::string parentPath;
        {
          // The path is copied out so that the lock is not held during the platform lookup.
          std::shared_lock lock(foldersMu);
          auto it = folderIDs.find(n.parentKey);
          if (it != folderIDs.end()) parentPath = it->second;
        }
        // A folder that was not found never enters the map, so everything below it ends here too,
        // level after level.
        if (parentPath.empty()) {
          unresolved(run, root, *n.info, "its parent folder was not found on the platform");
          continue;
        }
        auto child = children->child(lastIdPart(parentPath), n.nameLower);
        if (!child) {
          OZ_LOG("[NTFS-Apply] Warning: Cannot resolve Arvello folder for {} under parent {}: {}", n.info->Path,
                 parentPath, child.error());
          unresolved(run, root, *n.info, child.error().message());
          continue;
        }
        if (!child->found) {
          OZ_LOG("[NTFS-Apply] Warning: {} was not found on the platform under folder {}", n.info->Path, parentPath);
          unresolved(run, root, *n.info, "no folder of that name under its parent on the platform");
          continue;
        }
        std::string path = parentPath + "/" + child->id;
        {
          std::unique_lock lock(foldersMu);
          folderIDs[n.key] = path;
        }
        applyFolder(run, root, *n.info, path);
      }
    };
    // The calling thread is one of the workers, so the pool holds at most five more.
    const size_t workers = std::min<size_t>(level.size(), kFolderWorkers);
    std::vector<std::jthread> pool;
    for (size_t w = 1; w < workers; w++) pool.emplace_back(work);
    work();
    // Joins the threads. The next level needs every parent path of this one, and the workers still
    // refer to `next` and `level`.
    pool.clear();
    if (run.cancel.done()) return;
  }
}

}  // namespace ozmir::ntfs
