#pragma once
// Pieces of the local copies shared by the first import and the resume.
#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "transfer/destination_tree.h"
#include "transfer/local_settle.h"

namespace ozmir::rclone {
class Runner;
}
namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

class LocalRunTracker;
class Engine;
class Importer;
struct TransferTuning;

// "[transfer] run summary: ..." with the live counters and the copies' tuning.
void logRunSummary(Engine& engine, const TransferTuning& tuning);
// The "[rclone][DIAG]" lines of one root run.
void logParseSummary(Engine& engine, const std::string& localRoot, const LocalRunTracker& tracker);

// Reads what the platform holds below a catalogue folder of a local source
// (its destination has the same path below the remote's root).
DestinationLister destinationLister(rclone::Runner& runner, const Cancel& cancel, const std::string& dest);

// After the runs were settled: the live counters from the catalogue, and an
// error while anything of the runs' folders is still unsent (the import
// did not finish and must be resumed). `recorded` is how the status
// writer ended.
Status endOfLocalRuns(Importer& importer, const Cancel& cancel, int64_t providerID, const std::vector<FolderRun>& runs,
                      const std::vector<Error>& errors, const Status& recorded = {});

// The error of an import whose results could not all be recorded because
// the disk holding the program's data is full, or nothing for another cause.
std::optional<Error> dataDiskFull(const Status& recorded, const std::filesystem::path& dataDir);

}  // namespace ozmir::transfer
