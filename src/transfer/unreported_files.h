#pragma once
// The files a run that ended well did not mention. rclone says nothing of a
// file it found identical at the destination, and nothing of a file that
// left the source after the cataloguing: the run's silence proves neither.
// Only a look at both sides tells them apart, so a file leaves 'seen' here
// only when the platform holds it with its size (copied) or the source no
// longer has it (failed, "no longer in the source"); anything else stays
// 'seen' and keeps the import unfinished.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::rclone {
class Runner;
}
namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

// The failure recorded for a catalogued file the source no longer has.
inline constexpr std::string_view kNoLongerInSource =
    "no longer in the source: it was removed or moved after the folders were read";

// One catalogue folder as rclone names it on both sides.
struct FolderPlaces {
  std::string folder;       // catalogue path, root name first ("" for a whole source)
  std::string source;       // a local path or "remote:path"
  std::string destination;  // "arvello:path"
};

// Relative path ("/"-separated) -> size, of the files found below a target.
using FoundFiles = std::unordered_map<std::string, int64_t>;
enum class Side { Destination, Source };
// Looks the `relative` paths up below `target` (a local path or
// "remote:path"). A destination folder that does not exist holds nothing;
// a source folder that does not exist is an error (a share away for a
// while is no proof that its files were removed), and so is any other
// failure: nothing is known then.
using FileLookup =
    std::function<Result<FoundFiles>(Side side, const std::string& target, const std::vector<std::string>& relative)>;

struct UnreportedOutcome {
  int64_t found = 0;  // on the platform with their size: copied
  int64_t gone = 0;   // no longer in the source: failed
  int64_t left = 0;   // neither: still 'seen'
};
// "of the files rclone did not mention, F are on the platform, ...", or
// empty when there were none.
std::string describe(const UnreportedOutcome& o);

// Settles the 'seen' files of `places.folder` except those in `keep` (full
// catalogue paths whose fate the run has still to tell). With
// `destinationRead` the platform was read already (a run that failed is
// read back whole): only the source is asked.
Result<UnreportedOutcome> settleUnreportedFiles(status::Service& svc, const Cancel& cancel, int64_t providerID,
                                                const FolderPlaces& places, const FileLookup& lookUp,
                                                const std::unordered_set<std::string>& keep = {},
                                                bool destinationRead = false);

// The lookup through `rclone lsjson`: the named files one by one when they
// are few, the whole target listed when they are many or a name holds a
// line break (which a list of names cannot carry).
// The name lists it hands rclone are written in `dataDir`, for the time of a run.
FileLookup rcloneFileLookup(rclone::Runner& runner, const Cancel& cancel, const std::filesystem::path& dataDir);

}  // namespace ozmir::transfer
