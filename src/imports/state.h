#pragma once
// Where the program's import stands, as the window polls it: the plan, the
// step it is in, what it has found, and how it ended. The live counts of
// the copy are read from the catalogue by the progress calls, as before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/pass_records.h"
#include "imports/plan.h"
#include "platform/capacity_records.h"

namespace ozmir::imports {

enum class Phase {
  Idle,         // "idle": no import since the program started
  Destination,  // "destination": the platform folder is found and configured
  Cataloguing,  // "cataloguing": the chosen folders are read into the catalogue
  Capacity,     // "capacity": the quotas against what is left to send
  Checking,     // "checking": the names against the platform's rules
  Copying,      // "copying"
  Verifying,    // "verifying": a cloud copy compared with its source
};

enum class Outcome {
  None,         // "": still running, or never run
  Complete,     // "complete": the copy ended without error
  Failed,       // "failed": the copy ended with an error; the catalogue says what arrived
  NotStarted,   // "notStarted": stopped before the copy, by an error
  Declined,     // "declined": the quotas refused and the user did not go on
  Interrupted,  // "interrupted": stopped by the user or the program's end; a resume goes on
};

struct Catalogued {
  int64_t Files = 0;     // "totalFiles"
  int64_t Folders = 0;   // "totalFolders"
  int64_t Elements = 0;  // "totalElements"
};

// The platform's copy compared with the chosen cloud folders.
struct Verification {
  int64_t Checked = 0;          // "checked"
  int64_t DifferenceCount = 0;  // "differenceCount": files different or on one side only
  struct Difference {
    std::string Path, Reason;   // "path", "reason"
  };
  std::vector<Difference> Differences;  // "differences": the first kShown
  std::string Error;            // "error": why a comparison stopped early
  bool Running = false;         // "running"
  static constexpr size_t kShown = 50;
};

struct ImportState {
  int64_t ID = 0;                 // "id": 0 before the first import of this run of the program
  bool Running = false;           // "running"
  Phase phase = Phase::Idle;      // "phase": the step running, or the last one reached
  ImportPlan Plan;                // "plan"
  Mode mode = Mode::First;        // "mode": as run, once the catalogue has decided it
  int64_t ProviderID = 0;         // "providerId": the catalogue the import fills
  int64_t LeftAtStart = 0;        // "leftAtStart": elements a resume found unsent
  std::optional<Catalogued> Counts;                             // "catalogued"
  std::optional<platform::ArvelloCapacityCheck> Refusal;        // "capacity": what the quotas refused
  bool AwaitingAnswer = false;    // "awaitingAnswer": go on over the quota, or not
  bool CopyStarted = false;       // "copyStarted": every check before the copy passed
  bool CopyFailed = false;        // "copyFailed"
  Outcome outcome = Outcome::None;  // "outcome"
  std::string Error;              // "error"
  std::optional<Verification> Checked;  // "verification"
  std::optional<catalogue::Pass> Pass;  // "pass": the pass this import recorded, when it ended
};

std::string phaseName(Phase p);
std::string outcomeName(Outcome o);
void to_json(nlohmann::json& j, const ImportState& s);

}  // namespace ozmir::imports
