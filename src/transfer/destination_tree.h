#pragma once
// What the platform holds below one folder, read back after a run that did
// not end well: only what is found there, with the size of its source, may
// count as arrived.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "sources/remote_records.h"

namespace ozmir::rclone {
class Runner;
}

namespace ozmir::transfer {

// Paths relative to the listed folder, "/"-separated.
struct DestinationTree {
  std::unordered_map<std::string, int64_t> files;  // path -> size
  std::unordered_set<std::string> folders;
};

// The entries `lsjson` gives for `target` ("remote:folder") with `flags`;
// any failure of the run or of its answer is an error.
Result<std::vector<sources::ListedEntry>> listPlatform(rclone::Runner& runner, const Cancel& cancel,
                                                       std::vector<std::string> flags, const std::string& target);

// Lists `target` ("remote:folder") recursively. A folder that does not
// exist, or any failure of the listing, is an error: nothing is known then.
Result<DestinationTree> listDestinationTree(rclone::Runner& runner, const Cancel& cancel, const std::string& target);

// Lists the destination of one catalogue folder.
using DestinationLister = std::function<Result<DestinationTree>(const std::string& catalogueFolder)>;

}  // namespace ozmir::transfer
