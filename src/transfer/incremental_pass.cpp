/*
 * Runs import passes and keeps their records. An incremental pass goes through runIncrementalPass:
 * a prepare step, local or cloud, writes the changes into the catalogue, then copyPass sends them
 * through CopyQueuedFiles and calls endPass. A first import is wrapped by copyAsFirstPass instead,
 * and endOpenPass closes a pass that was left open. The steps share no state in memory; each reads
 * the catalogue again, so the changes must be written before the copy starts. lastPass and
 * lastImport only read.
 */
#include "transfer/incremental_pass.h"

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/providers.h"
#include "core/text.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "sources/file_uri.h"
#include "sources/local_changes.h"
#include "status/service.h"
#include "transfer/importer.h"
#include "transfer/queued_cloud.h"

namespace ozmir::catalogue {

// Placed in the namespace of Pass because nlohmann::json finds to_json by the type's namespace;
// lastImport relies on this for its "pass" field.
void to_json(nlohmann::json& j, const Pass& p) {
  j = nlohmann::json{{"id", p.ID},           {"kind", p.Kind},       {"startedAt", formatRfc3339(p.StartedAt)},
                     {"finishedAt", nullptr}, {"added", p.Added},     {"changed", p.Changed},
                     {"removed", p.Removed}, {"retried", p.Retried}, {"failed", p.Failed},
                     {"complete", p.Complete}};
  // The key is already there as null, so a running pass still has "finishedAt" in its JSON.
  if (p.FinishedAt) j["finishedAt"] = formatRfc3339(*p.FinishedAt);
}

}  // namespace ozmir::catalogue

namespace ozmir::transfer {

Result<int64_t> beginFirstPass(Importer& im, const Cancel& cancel, int64_t providerID) {
  return im.repo().BeginPass(cancel, providerID, catalogue::kPassFirst);
}

Result<catalogue::Pass> prepareLocalIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID) {
  catalogue::Repo& repo = im.repo();
  if (OZ_TRY(repo.CataloguingUnfinished(cancel, providerID)))
    return fail("the cataloguing of the chosen folders did not finish: import them again");
  std::vector<sources::ChosenFolder> roots;
  for (const auto& r : OZ_TRY(repo.ListLocalRoots(cancel, providerID))) {
    auto path = sources::pathFromFileURI(r.RootURI);
    // One unreadable root stops the whole pass before anything is written, rather than leaving
    // that folder out of the comparison.
    if (!path) return wrapErr("invalid local root URI for " + quote(r.RootName), path.error());
    roots.push_back({r.RootName, *path});
  }
  if (roots.empty()) return fail("no local selection was imported yet");
  // The walk comes before BeginPass, so a walk that fails or is cancelled leaves no pass record
  // behind.
  auto changes = OZ_TRY(sources::findLocalChanges(cancel, repo, providerID, roots));
  const int64_t passID = OZ_TRY(repo.BeginPass(cancel, providerID, catalogue::kPassIncremental));
  OZ_CHECK(repo.ApplyPassChanges(cancel, passID, providerID, changes));
  return repo.LastPass(cancel, providerID);
}

Result<catalogue::Pass> endPass(Importer& im, const Cancel& cancel, int64_t providerID, int64_t passID) {
  catalogue::Repo& repo = im.repo();
  // Written whatever the caller's cancellation: an interrupted pass is
  // recorded as such.
  const Cancel own = Cancel::none();
  auto stats = OZ_TRY(im.catalogue().GetTransferStats(own, providerID));
  const int64_t left = OZ_TRY(repo.CountLeftToCopy(own, providerID));
  // The caller's cancellation is only asked here, as part of the verdict; the reads and writes
  // around it use `own`.
  const bool complete = left == 0 && stats.Failed == 0 && !cancel.stopRequested();
  // With files left the pass stays open for a resume to end. With left 0 and 2 failed it is
  // finished but not complete; with left 5 FinishPass is not called, whatever failed.
  if (left == 0) OZ_CHECK(repo.FinishPass(own, passID, stats.Failed, complete));
  auto pass = OZ_TRY(repo.LastPass(own, providerID));
  OZ_LOG("[pass] pass {} ({}): added={} changed={} removed={} retried={} failed={} left={} complete={}", pass.ID,
         pass.Kind, pass.Added, pass.Changed, pass.Removed, pass.Retried, stats.Failed, left, complete);
  return pass;
}

Result<catalogue::Pass> prepareCloudIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID,
                                                    std::vector<std::string> roots) {
  catalogue::Repo& repo = im.repo();
  if (OZ_TRY(repo.CataloguingUnfinished(cancel, providerID)))
    return fail("the cataloguing of the chosen folders did not finish: import them again");
  auto provider = OZ_TRY(repo.ProviderByID(cancel, providerID));
  if (provider.Kind == core::kLocalProviderKind) return fail("the source is a local one");
  // Without given roots the selection is worked out from the item parents and folder paths in the
  // catalogue; if that gives nothing either, there is nothing to compare with.
  if (roots.empty()) roots = chosenRootsOf(OZ_TRY(repo.ItemParents(cancel, providerID)),
                                           OZ_TRY(repo.FolderPaths(cancel, providerID)));
  if (roots.empty()) return fail("no selection of this source was imported yet");
  if (!provider.AccessToken.empty()) {
    // A failure here is only logged: the listing below still runs with the configuration as it
    // stands and reports its own error if it cannot read the source.
    if (auto st = im.rclone().injectTokenIntoConfig(provider.Kind, provider.AccessToken); !st)
      OZ_LOG("[incremental] putting the token of {} into rclone.conf failed: {}", provider.Kind, st.error());
  }
  // Unlike the local case, no BeginPass is called here: the cataloguer records the pass along with
  // the changes, and LastPass reads it back.
  OZ_CHECK(im.sources().IndexSelectionChanges(cancel, provider, roots));
  return repo.LastPass(cancel, providerID);
}

Result<catalogue::Pass> runIncrementalPass(Importer& im, const Cancel& cancel, int64_t providerID,
                                           const std::string& dest) {
  auto provider = OZ_TRY(im.repo().ProviderByID(cancel, providerID));
  auto pass = provider.Kind == core::kLocalProviderKind ? prepareLocalIncrementalPass(im, cancel, providerID)
                                                        : prepareCloudIncrementalPass(im, cancel, providerID, {});
  // A failed preparation returns here, before any copying. The cloud branch above passes no roots,
  // so it uses the selection held in the catalogue.
  return copyPass(im, cancel, providerID, OZ_TRY(std::move(pass)), dest);
}

Result<catalogue::Pass> copyPass(Importer& im, const Cancel& cancel, int64_t providerID, const catalogue::Pass& pass,
                                 const std::string& dest) {
  // The result is held back until endPass has run, so a failed copy is also reflected in the pass
  // record. If both fail, the caller gets the error of endPass.
  Status copied = im.CopyQueuedFiles(cancel, providerID, dest, 0);
  auto ended = OZ_TRY(endPass(im, cancel, providerID, pass.ID));
  if (!copied) return std::unexpected(copied.error());
  return ended;
}

Result<std::optional<catalogue::Pass>> lastPass(Importer& im, const Cancel& cancel, int64_t providerID) {
  auto pass = im.repo().LastPass(cancel, providerID);
  // Having no pass yet is a normal answer, given as a success with an empty optional; other errors
  // are passed on.
  if (!pass && pass.error().is(ErrorKind::NoRows)) return std::optional<catalogue::Pass>{};
  if (!pass) return std::unexpected(pass.error());
  return std::optional<catalogue::Pass>{*pass};
}

Result<nlohmann::json> lastImport(Importer& im, const Cancel& cancel) {
  catalogue::Repo& repo = im.repo();
  auto pid = repo.ProviderOfLastPass(cancel);
  // JSON null stands for no import at all. Once a provider is found, failing to read it or its
  // pass is an error.
  if (!pid && pid.error().is(ErrorKind::NoRows)) return nlohmann::json(nullptr);
  if (!pid) return std::unexpected(pid.error());
  auto provider = OZ_TRY(repo.ProviderByID(cancel, *pid));
  auto pass = OZ_TRY(repo.LastPass(cancel, *pid));
  return nlohmann::json{{"providerId", provider.ID}, {"name", provider.Name}, {"kind", provider.Kind}, {"pass", pass}};
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

Status copyAsFirstPass(Importer& im, const Cancel& cancel, int64_t providerID, const std::function<Status()>& copy) {
  // Without a valid provider ID there is nothing to attach a pass to, so the copy runs unrecorded.
  if (providerID <= 0) return copy();
  auto pass = beginFirstPass(im, cancel, providerID);
  // Keeping the record must not stop the import: errors in beginning or ending the pass are
  // logged, and the caller gets the result of the copy alone. A pass that could not begin is not
  // ended either.
  if (!pass) OZ_LOG("[pass] recording the pass failed: {}", pass.error());
  Status copied = copy();
  if (pass) {
    if (auto ended = endPass(im, cancel, providerID, *pass); !ended)
      OZ_LOG("[pass] ending the pass failed: {}", ended.error());
  }
  return copied;
}

void endOpenPass(Importer& im, const Cancel& cancel, int64_t providerID) {
  auto last = lastPass(im, cancel, providerID);
  // Nothing is done on a read error, without a pass, or when the last one is finished. That last
  // test keeps a closed pass from being ended again with newer figures.
  if (!last || !*last || (*last)->FinishedAt) return;
  // The pass may still stay open after this, since endPass finishes it only when no file is left
  // to copy.
  if (auto ended = endPass(im, cancel, providerID, (*last)->ID); !ended)
    OZ_LOG("[pass] ending the pass failed: {}", ended.error());
}

}  // namespace ozmir::transfer
