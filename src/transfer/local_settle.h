#pragma once
// Settling the catalogue after the runs of a local import or of its resume:
// the files a run that ended without error did not mention are looked up on
// both sides (transfer/unreported_files.h); a run that did not end well is
// read back from the platform. Only what is found there counts as arrived.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "transfer/destination_tree.h"
#include "transfer/unreported_files.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

// One rclone run over one catalogue folder (a chosen folder, or a folder of
// a resume).
struct FolderRun {
  std::string folder;
  bool ended = false;       // rclone ran to its end and exited without error
  std::string source;       // the local folder the run copied
  std::string destination;  // where it went, "remote:folder/"
};

// Settles after the runs. Without a working status writer, reports were
// lost: nothing is taken as copied then, and a resume finds every file
// again. Failures are logged; the settling goes on.
void settleFolderRuns(status::Service& svc, int64_t providerID, const std::vector<FolderRun>& runs, bool writerOk,
                      const DestinationLister& listDestination, const FileLookup& lookUp, const std::string& tag);

// Files still 'seen' and folders still 'pending' at or below the folders.
Result<int64_t> unsettledUnder(status::Service& svc, int64_t providerID, const std::vector<std::string>& folders);

// The 'seen' files and 'pending' folders of `folder` that the platform holds
// (same relative path; files with the size of their source) become copied
// and created. Returns how many changed.
Result<int64_t> settleFromDestination(status::Service& svc, int64_t providerID, const std::string& folder,
                                      const DestinationTree& tree);

}  // namespace ozmir::transfer
