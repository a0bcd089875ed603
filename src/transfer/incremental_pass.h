#pragma once
// Import passes: the first import of a selection is recorded as a pass, and
// an incremental pass walks the selection again, records what was added,
// changed or removed, and copies the added and changed files through the
// resume of the same engine. Nothing is ever deleted on the platform.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/pass_records.h"
#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::catalogue {
// A pass as the page receives it: "id", "kind", "startedAt" and "finishedAt"
// (RFC 3339, finishedAt null while running), "added", "changed", "removed",
// "retried", "failed", "complete".
void to_json(nlohmann::json& j, const Pass& p);
}  // namespace ozmir::catalogue

namespace ozmir::transfer {

class Importer;

// Starts a pass record of a first import (the provider's earlier passes went
// with the wipe of its catalogue).
Result<int64_t> beginFirstPass(Importer& im, const Cancel& cancel, int64_t providerID);

// Walks the local selection of the provider again and writes what changed
// into the catalogue as a new pass; the added and changed files are then
// 'seen', as a resume expects them. Fails when the selection was never
// catalogued whole.
Result<catalogue::Pass> prepareLocalIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID);

// Ends the pass with what the catalogue says now: complete when nothing is
// left to send and nothing failed.
Result<catalogue::Pass> endPass(Importer& im, const Cancel& cancel, int64_t providerID, int64_t passID);

// The whole incremental pass for the window: the changes, the copy into
// `dest` (the configured platform remote), the end of the pass. A copy that
// did not finish is the error, the pass stays recorded.
Result<catalogue::Pass> runLocalIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID,
                                                const std::string& dest);

// The provider's last pass; none when it has none.
Result<std::optional<catalogue::Pass>> lastPass(Importer& im, const Cancel& cancel, int64_t providerID);

}  // namespace ozmir::transfer

namespace ozmir::transfer {

// A first import of the local selection as a pass: begun before `copy`,
// ended after it whatever it returned (an import that did not finish stays
// an open pass, which its resume ends).
Status copyAsFirstPass(Importer& im, const Cancel& cancel, int64_t providerID, const std::function<Status()>& copy);

// Ends the provider's last pass if it is still open (after a resume).
void endOpenPass(Importer& im, const Cancel& cancel, int64_t providerID);

}  // namespace ozmir::transfer
