// What a rights application could not do: sent again on request, and listed
// in the import report.
#include <algorithm>
#include <set>

#include "core/logger.h"
#include "core/text.h"
#include "ntfs/apply.h"
#include "ntfs/rights.h"
#include "ntfs/rights_platform.h"

namespace ozmir::ntfs {

namespace {

// The platform folder of a local folder, found again from its chosen
// folder's name and the names below it.
Result<std::string> findAgain(RightsPlatform& platform, ChildLookup& children, const NtfsRightsFailure& f) {
  auto rootParts = localPathParts(f.root);
  if (rootParts.empty()) return fail("the chosen folder is unknown");
  auto rel = relativeParts(f.root, f.folder);
  if (!rel) return failf("{} is not below {}", f.folder, f.root);
  // The last part of the chosen folder's local path is the name looked up at the destination.
  std::string path = OZ_TRY(platform.resolveRoot(f.destination, rootParts.back()));
  for (const auto& name : *rel) {
    // The parent is the last ID in the path: "a/b" gives "b", and a path without a slash is used
    // whole.
    auto parent = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    auto child = OZ_TRY(children.child(parent, toLowerAscii(name)));
    if (!child.found) return failf("no folder named {} under platform folder {}", quote(name), parent);
    path += "/" + child.id;
  }
  return path;
}

}  // namespace

Status Rights::RetryNtfsRightsFailures() {
  OZ_CHECK(checkConfigured());
  // Read before running_ is claimed, so an early return on a bad file cannot leave the flag set.
  auto list = OZ_TRY(failures_.list());
  OZ_LOG("[NTFS] Retrying {} rights failure(s)", list.size());
  bool idle = false;
  // The atomic exchange lets one caller through; a second one arriving meanwhile finds true and is
  // refused.
  if (!running_.compare_exchange_strong(idle, true)) return fail("a rights application is running");
  // Only what is sent again counts: limited rights are kept as they are.
  progress_.reset(std::count_if(list.begin(), list.end(), [](const auto& f) { return f.kind != "limited"; }));
  // The worker owns its copy of the list, since runRetry empties the log; mutable is needed to
  // move that copy on.
  bool started = workers_.start([this, list = std::move(list)](std::stop_token stop) mutable {
    runRetry(stop, std::move(list));
    running_ = false;
  });
  if (!started) {
    // No worker will run to clear the flag, so it is released here, or later retries would be
    // refused.
    running_ = false;
    return fail("the program is closing");
  }
  return {};
}

void Rights::runRetry(std::stop_token stop, std::vector<NtfsRightsFailure> list) {
  const Cancel cancel(stop);
  // The log restarts empty and receives again what still fails. Only memory is cleared: the file
  // keeps the old list until persist below.
  failures_.clear();
  // No target map is needed, as the stored rights already carry their targetID.
  const TargetMap none({});
  auto platform = restRightsPlatform(rc_, cancel);
  auto children = platform->childLookup();
  std::set<std::string> limited;  // folders named again as they were
  for (const auto& f : list) {
    if (f.kind == "limited") {
      // Nothing failed there: the account got what the platform can give.
      failures_.add(f);
      // insert succeeds once per folder, so two limited accounts on one folder count as one
      // limited folder.
      if (limited.insert(f.folder).second) progress_.addLimitedFolders(1);
      continue;
    }
    // After a stop the loop goes on without sending, so that the remaining entries return to the
    // log unchanged for another retry.
    if (cancel.done()) {
      failures_.add(f);
      continue;
    }
    ApplyRun run{*platform, none, progress_, failures_, cancel, f.destination};
    if (f.kind == "request") {
      sendRights(run, f.root, f.folder, f.folderIDPath,
                 {PendingRight{f.principal, f.sid, f.targetID, f.read, f.write, f.manage}});
    } else {
      // An unresolved folder has no stored platform path, so it is searched for again and its
      // waiting rights are sent only if it is found.
      auto path = findAgain(*platform, *children, f);
      if (!path) {
        OZ_LOG("[NTFS] Warning: {} is still not found on the platform: {}", f.folder, path.error());
        // The copy keeps the root, destination and waiting rights for the next attempt; only the
        // answer is renewed.
        NtfsRightsFailure again = f;
        again.answer = path.error().message();
        failures_.add(std::move(again));
        progress_.addUnresolvedFolders(1);
      } else {
        sendRights(run, f.root, f.folder, *path, f.rights);
      }
    }
    // Limited and stopped entries do not get here. The limited ones were left out of the total as
    // well.
    progress_.increment(1);
  }
  if (auto st = failures_.persist(); !st) OZ_LOG("[NTFS] Warning: failed to keep the rights failures: {}", st.error());
  OZ_LOG("[NTFS] Retry ended: {} failure(s) remain", failures_.size());
  // Comes after persist, so a poller that sees completion finds the outcome already written or its
  // failure logged. After a stop this also fills the count up to the total.
  progress_.complete();
}

Result<std::vector<transfer::CsvRow>> Rights::failureRows() {
  auto list = OZ_TRY(failures_.list());
  std::vector<transfer::CsvRow> rows;
  for (const auto& f : list) {
    // Unresolved entries have no principal, so a fixed text leads their message; the others start
    // with the account name.
    std::string why = f.kind == "unresolved" ? "folder not found on the platform: " + f.answer
                                             : f.principal + ": " + f.answer;
    rows.push_back({.type = "Rights", .path = f.folder, .status = f.kind == "limited" ? "limited" : "failed",
                    .error_message = why});
  }
  return rows;
}

}  // namespace ozmir::ntfs
