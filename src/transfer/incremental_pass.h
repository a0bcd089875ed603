#pragma once
// Import passes: the first import of a selection is recorded as a pass, and
// an incremental pass walks (local folders) or lists (a cloud source) the
// selection again, records what was added, changed or removed, and copies
// the added and changed files through the resume of the same engine.
// Nothing is ever deleted on the platform.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Lists the chosen folders of a cloud selection again (`roots`, catalogue
// paths; empty: the ones the catalogue holds) and writes what changed as a
// new pass, in one transaction. Fails, writing nothing, when a folder cannot
// be listed.
Result<catalogue::Pass> prepareCloudIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID,
                                                    std::vector<std::string> roots);

// The copy of a prepared pass into `dest` (the configured platform remote)
// through the resume, then its end. A copy that did not finish is the
// error, the pass stays recorded.
Result<catalogue::Pass> copyPass(Importer& im, const Cancel& cancel, int64_t providerID, const catalogue::Pass& pass,
                                 const std::string& dest);

// The whole incremental pass for the window, of a local or a cloud selection.
Result<catalogue::Pass> runIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID,
                                           const std::string& dest);

// The provider's last pass; none when it has none.
Result<std::optional<catalogue::Pass>> lastPass(Importer& im, const Cancel& cancel, int64_t providerID);

// The latest import of any source, for the offer at start: "providerId",
// "name", "kind" and "pass"; null when nothing was imported yet.
Result<nlohmann::json> lastImport(Importer& im, const Cancel& cancel);

}  // namespace ozmir::transfer

namespace ozmir::transfer {

// A first import of the local selection as a pass: begun before `copy`,
// ended after it whatever it returned (an import that did not finish stays
// an open pass, which its resume ends).
Status copyAsFirstPass(Importer& im, const Cancel& cancel, int64_t providerID, const std::function<Status()>& copy);

// Ends the provider's last pass if it is still open (after a resume).
void endOpenPass(Importer& im, const Cancel& cancel, int64_t providerID);

}  // namespace ozmir::transfer
