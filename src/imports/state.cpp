/*
 * Writes the import's state as the JSON the window polls. The two name functions give each enum
 * value its word, and to_json puts them beside the plan, the counts and whatever optional parts
 * the import has reached. Each top-level key is present in every answer, with null for a part not
 * reached yet.
 */
#include "imports/state.h"

#include "transfer/incremental_pass.h"

namespace ozmir::imports {

std::string phaseName(Phase p) {
  switch (p) {
    case Phase::Idle: return "idle";
    case Phase::Destination: return "destination";
    case Phase::Cataloguing: return "cataloguing";
    case Phase::Capacity: return "capacity";
    case Phase::Checking: return "checking";
    case Phase::Copying: return "copying";
    case Phase::Verifying: return "verifying";
  }
  // Reached only by a value outside the enum, as each phase returns from the switch.
  return "idle";
}

std::string outcomeName(Outcome o) {
  switch (o) {
    case Outcome::None: return "";
    case Outcome::Complete: return "complete";
    case Outcome::Failed: return "failed";
    case Outcome::NotStarted: return "notStarted";
    case Outcome::Declined: return "declined";
    case Outcome::Interrupted: return "interrupted";
  }
  return "";
}

void to_json(nlohmann::json& j, const ImportState& s) {
  // "mode" here is the one the import runs with, while "plan" carries the mode that was asked for;
  // the two can differ once the catalogue has decided.
  j = nlohmann::json{{"id", s.ID},
                     {"running", s.Running},
                     {"phase", phaseName(s.phase)},
                     {"plan", s.Plan},
                     {"mode", modeName(s.mode)},
                     {"providerId", s.ProviderID},
                     {"leftAtStart", s.LeftAtStart},
                     {"catalogued", nullptr},
                     {"capacity", nullptr},
                     {"awaitingAnswer", s.AwaitingAnswer},
                     {"copyStarted", s.CopyStarted},
                     {"copyFailed", s.CopyFailed},
                     {"outcome", outcomeName(s.outcome)},
                     {"error", s.Error},
                     {"verification", nullptr},
                     {"pass", nullptr}};
  if (s.Counts)
    j["catalogued"] = {{"totalFiles", s.Counts->Files},
                       {"totalFolders", s.Counts->Folders},
                       {"totalElements", s.Counts->Elements}};
  if (s.Refusal) j["capacity"] = *s.Refusal;
  if (s.Checked) {
    // Begun as an explicit array so that a comparison without differences gives [] and not null.
    // The list is capped, so its length can be below "differenceCount".
    nlohmann::json diffs = nlohmann::json::array();
    for (const auto& d : s.Checked->Differences) diffs.push_back({{"path", d.Path}, {"reason", d.Reason}});
    j["verification"] = {{"running", s.Checked->Running},
                         {"checked", s.Checked->Checked},
                         {"differenceCount", s.Checked->DifferenceCount},
                         {"differences", std::move(diffs)},
                         {"error", s.Checked->Error}};
  }
  if (s.Pass) j["pass"] = *s.Pass;
}

}  // namespace ozmir::imports
