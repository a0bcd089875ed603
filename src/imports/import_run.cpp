#include "imports/import_run.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "catalogue/repo.h"
#include "core/byte_text.h"
#include "core/logger.h"
#include "core/providers.h"
#include "core/text.h"
#include "core/time_text.h"
#include "imports/verification.h"
#include "platform/platform_api.h"
#include "session/session.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "sources/file_uri.h"
#include "sources/local_prep_result.h"
#include "sources/local_walk.h"
#include "sources/remote_records.h"
#include "status/service.h"
#include "transfer/catalogue_upkeep.h"
#include "transfer/check_issue.h"
#include "transfer/importer.h"
#include "transfer/incremental_pass.h"
#include "transfer/ntfs_resume_state.h"
#include "transfer/queued_cloud.h"

namespace ozmir::imports {
namespace {

class Run {
public:
  Run(ImportParts parts, const ImportPlan& plan, const Cancel& cancel, RunSink& sink)
      : p_(parts), plan_(plan), cancel_(cancel), sink_(sink), repo_(parts.repo) {}

  void run() {
    mode_ = plan_.mode;
    pid_ = plan_.ProviderID;
    if (plan_.Source.empty()) {
      // A resume or a pass of a catalogue named by its id: its source is the catalogue's.
      auto provider = repo_.ProviderByID(cancel_, pid_);
      if (!provider) return end(stoppedOr(Outcome::NotStarted), "no catalogue " + std::to_string(pid_) + ": " +
                                                                    provider.error().message());
      plan_.Source = provider->Kind;
      sink_.change([this](ImportState& s) { s.Plan.Source = plan_.Source; });
    }
    if (Status st = prepare(); !st) return end(declined_ ? Outcome::Declined : stoppedOr(Outcome::NotStarted),
                                               st.error().message());
    sink_.change([](ImportState& s) { s.CopyStarted = true; });
    if (cancel_.done()) return end(Outcome::Interrupted, "");
    sink_.change([](ImportState& s) { s.phase = Phase::Copying; });
    Status copied = copy();
    if (!copied) {
      sink_.change([](ImportState& s) { s.CopyFailed = true; });
      return end(stoppedOr(Outcome::Failed), copied.error().message());
    }
    if (plan_.Verify && !plan_.local() && !cancel_.done()) verify();
    end(stoppedOr(Outcome::Complete), "");
  }

private:
  Outcome stoppedOr(Outcome o) const { return cancel_.stopRequested() ? Outcome::Interrupted : o; }

  void end(Outcome o, const std::string& error) {
    if (!error.empty()) OZ_LOG("[import] ended ({}): {}", outcomeName(o), error);
    sink_.change([&](ImportState& s) {
      s.outcome = o;
      s.Error = error;
      s.AwaitingAnswer = false;
    });
  }

  void phase(Phase ph) {
    sink_.change([ph](ImportState& s) { s.phase = ph; });
  }

  // Everything before the copy; an error here means nothing was sent.
  Status prepare() {
    phase(Phase::Destination);
    OZ_CHECK(destination());
    phase(Phase::Cataloguing);
    OZ_CHECK(plan_.local() ? catalogueLocal() : catalogueCloud());
    sink_.change([this](ImportState& s) {
      s.mode = mode_;
      s.ProviderID = pid_;
    });
    phase(Phase::Capacity);
    OZ_CHECK(capacity());
    if (plan_.CheckNames) {
      phase(Phase::Checking);
      OZ_CHECK(checkNames());
    }
    return {};
  }

  // The platform folder by its id, or found by its names; an import that
  // names none goes where the remote already points (a resume).
  Status destination() {
    std::string folder = plan_.DestFolderID;
    if (!plan_.DestPath.empty()) folder = OZ_TRY(platform::ResolveArvelloFolderPath(p_.rclone, cancel_, plan_.DestPath));
    if (folder.empty()) return {};
    destFolder_ = folder;
    const std::string address = p_.rclone.session().values().ArvelloPlatform;
    if (auto st = p_.rclone.ConfigureArvelloRemote("https://" + address, folder); !st)
      return wrapErr("cannot configure the platform destination", st.error());
    return {};
  }

  // Whether the catalogue holds exactly these chosen folders, catalogued whole.
  bool sameLocalSelection() {
    auto unfinished = repo_.CataloguingUnfinished(cancel_, pid_);
    if (!unfinished || *unfinished) return false;
    auto roots = repo_.ListLocalRoots(cancel_, pid_);
    if (!roots || roots->size() != plan_.Roots.size()) return false;
    std::map<std::string, std::string> stored;
    for (const auto& r : *roots) stored[r.RootName] = r.RootURI;
    for (const auto& s : plan_.Roots) {
      auto uri = sources::fileURIFromPath(s);
      auto it = stored.find(sources::localRootName(s));
      if (!uri || it == stored.end() || it->second != *uri) return false;
    }
    return true;
  }

  // Whether the cloud catalogue holds exactly these chosen folders,
  // catalogued whole and imported before.
  bool sameCloudSelection() {
    auto unfinished = repo_.CataloguingUnfinished(cancel_, pid_);
    if (!unfinished || *unfinished) return false;
    auto last = transfer::lastPass(p_.importer, cancel_, pid_);
    if (!last || !*last) return false;
    auto parents = repo_.ItemParents(cancel_, pid_);
    auto paths = repo_.FolderPaths(cancel_, pid_);
    if (!parents || !paths) return false;
    auto stored = transfer::chosenRootsOf(*parents, *paths);
    std::set<std::string> chosen;
    for (const auto& r : plan_.Roots) chosen.insert(sources::chosenFolderPath(r));
    return std::set<std::string>(stored.begin(), stored.end()) == chosen;
  }

  void noteLastPass() {
    if (auto last = transfer::lastPass(p_.importer, cancel_, pid_); last && *last)
      sink_.note("bringing the changes since " + formatRfc3339((*last)->StartedAt));
  }

  // The pass the comparison with the source recorded, which the copy ends.
  Status usePass(Result<catalogue::Pass> pass) {
    if (!pass) return wrapErr("comparing the source with the catalogue failed", pass.error());
    passID_ = pass->ID;
    notePass(*pass);
    return {};
  }

  void notePass(const catalogue::Pass& pass) {
    sink_.note(fmt::format("{} file(s) added, {} changed, {} to try again, {} removed from the source "
                           "(removed files stay on the platform)",
                           pass.Added, pass.Changed, pass.Retried, pass.Removed));
    sink_.change([&](ImportState& s) { s.Pass = pass; });
  }

  Status noteLeft() {
    left_ = OZ_TRY(repo_.CountLeftToCopy(cancel_, pid_));
    sink_.note(fmt::format("resuming the interrupted import: {} element(s) left", left_));
    sink_.change([this](ImportState& s) { s.LeftAtStart = left_; });
    return {};
  }

  Status catalogueLocal() {
    if (pid_ == 0) {
      auto local = p_.sources.EnsureLocalProvider(cancel_);
      if (!local) return wrapErr("cannot open the local source", local.error());
      pid_ = *local;
    }
    if (plan_.Detect) {
      const bool same = sameLocalSelection();
      const int64_t left = same ? repo_.CountLeftToCopy(cancel_, pid_).value_or(0) : 0;
      const bool changes = plan_.mode == Mode::Incremental;
      mode_ = same && changes ? Mode::Incremental : same && left > 0 ? Mode::Resume : Mode::First;
    }
    switch (mode_) {
      case Mode::First: {
        sink_.note(plan_.mode == Mode::Incremental ? "no earlier import of these folders: importing them whole"
                                                   : "cataloguing the chosen folders");
        auto prep = p_.sources.PrepareLocalTransfer(cancel_, plan_.Roots);
        if (!prep) return wrapErr("cataloguing failed", prep.error());
        pid_ = prep->providerID ? prep->providerID : pid_;
        sink_.note(fmt::format("catalogued {} file(s) in {} folder(s)", prep->totalFiles, prep->totalFolders));
        sink_.change([&](ImportState& s) { s.Counts = Catalogued{prep->totalFiles, prep->totalFolders, prep->totalElements}; });
        return {};
      }
      case Mode::Resume:
        return noteLeft();
      case Mode::Incremental:
        noteLastPass();
        return usePass(transfer::prepareLocalIncrementalPass(p_.importer, cancel_, pid_));
    }
    return {};
  }

  Status catalogueCloud() {
    if (pid_ == 0) {
      auto provider = repo_.ProviderByKind(cancel_, plan_.Source);
      if (!provider || provider->ID == 0) return failf("the cloud source {} is not connected", quote(plan_.Source));
      pid_ = provider->ID;
    }
    if (plan_.Detect)
      mode_ = plan_.mode == Mode::Incremental && sameCloudSelection() ? Mode::Incremental : Mode::First;
    switch (mode_) {
      case Mode::First: {
        if (plan_.mode == Mode::Incremental) sink_.note("no earlier import of these folders: importing them whole");
        sink_.note("listing the chosen folders");
        // The window listed them when they were chosen.
        if (p_.sources.currentRemote() != plan_.Source) {
          if (auto st = p_.sources.SetSourceRoots(cancel_, plan_.Source, plan_.Roots); !st)
            return wrapErr("cannot list the chosen folders", st.error());
        }
        if (auto st = p_.sources.IndexChosenFolders(cancel_, plan_.Roots); !st)
          return wrapErr("cataloguing failed", st.error());
        return {};
      }
      case Mode::Resume:
        return noteLeft();
      case Mode::Incremental:
        noteLastPass();
        sink_.note("listing the chosen folders");
        return usePass(transfer::prepareCloudIncrementalPass(p_.importer, cancel_, pid_, plan_.Roots));
    }
    return {};
  }

  // The room left on the platform against what is still to send; a check
  // that cannot be made does not stop the import.
  Status capacity() {
    auto c = platform::CheckArvelloRemainingCapacity(p_.rclone, p_.service, cancel_, pid_, destFolder_);
    if (!c) {
      if (cancel_.done()) return std::unexpected(c.error());
      sink_.note("warning: the platform's quotas could not be checked: " + c.error().message());
      return {};
    }
    if (c->Allowed) return {};
    const auto& scope = c->BlockingScope == "platform" ? c->Platform
                        : c->BlockingScope == "user"   ? c->User
                                                       : c->Folder;
    const std::string refusal =
        fmt::format("not enough room on the platform ({} quota): {} left, {} to import", c->BlockingScope,
                    core::byteText(scope.RemainingBytes), core::byteText(c->SourceBytes));
    if (!plan_.AskOverQuota) return fail(refusal);
    sink_.change([&](ImportState& s) {
      s.Refusal = *c;
      s.AwaitingAnswer = true;
    });
    const bool goOn = sink_.goOnOverQuota(cancel_);
    sink_.change([](ImportState& s) { s.AwaitingAnswer = false; });
    if (goOn) return {};
    OZ_CHECK(cancel_.check());
    declined_ = true;
    if (plan_.Rights) {
      if (auto st = p_.upkeep.ClearNtfsResumeState(); !st) OZ_LOG("[import] clearing the rights resume state: {}", st.error());
    }
    return fail(refusal);
  }

  Status checkNames() {
    sink_.note("checking the names against the platform's rules");
    const std::string source = plan_.local() ? "local" : plan_.Source;
    auto issues = p_.importer.DryRunCheckFolders(cancel_, source, plan_.Roots, kPlatformRemote, 0);
    if (!issues) return wrapErr("the name check failed", issues.error());
    if (issues->empty()) {
      sink_.note("no name the platform would refuse");
      return {};
    }
    sink_.note(fmt::format("{} name(s) the platform would refuse (tried anyway, reported as failed):", issues->size()));
    for (const auto& i : *issues) sink_.note(fmt::format("  {} {}: {}", i.Type, i.Path, i.Error));
    return {};
  }

  // A restart must know that rights are still to come after a copy with
  // them; any other local import leaves no such promise behind.
  void recordRights() {
    if (!plan_.local() || mode_ != Mode::First) return;
    Status st;
    if (plan_.Rights) {
      transfer::NtfsResumeState state;
      state.ProviderID = pid_;
      state.LocalPaths = plan_.Roots;
      state.DestinationFolderID = destFolder_;
      state.CopyNtfsRights = true;
      state.PreserveInheritance = plan_.RightsWith.PreserveInheritance;
      state.IncludeDenyPermissions = plan_.RightsWith.IncludeDenyPermissions;
      state.ScanBeforeCopy = plan_.RightsWith.ScanBeforeCopy;
      state.Stage = "transferring";
      st = p_.upkeep.SaveNtfsResumeState(state);
    } else {
      st = p_.upkeep.ClearNtfsResumeState();
    }
    if (!st) OZ_LOG("[import] the rights resume state: {}", st.error());
  }

  Status copy() {
    transfer::Importer& im = p_.importer;
    switch (mode_) {
      case Mode::First:
        if (plan_.local()) {
          recordRights();
          return transfer::copyAsFirstPass(im, cancel_, pid_, [&] {
            return plan_.Rights ? im.CopyLocalToArvelloWithNTFS(cancel_, plan_.Roots, kPlatformRemote, true)
                                : im.CopyLocalToArvello(cancel_, plan_.Roots, kPlatformRemote);
          });
        }
        return transfer::copyAsFirstPass(im, cancel_, pid_, [&] {
          return im.CopyFoldersConcurrently(cancel_, plan_.Source, cloudRoots(), kPlatformRemote, 0);
        });
      case Mode::Resume: {
        Status copied = im.CopyQueuedFiles(cancel_, pid_, kPlatformRemote, 0);
        transfer::endOpenPass(im, cancel_, pid_);
        return copied;
      }
      case Mode::Incremental: {
        Status copied = im.CopyQueuedFiles(cancel_, pid_, kPlatformRemote, 0);
        if (auto ended = transfer::endPass(im, cancel_, pid_, passID_))
          sink_.change([&](ImportState& s) { s.Pass = *ended; });
        else OZ_LOG("[import] ending the pass: {}", ended.error());
        return copied;
      }
    }
    return {};
  }

  // The whole source is one root, named by the empty path.
  std::vector<std::string> cloudRoots() const {
    if (plan_.Roots.empty() || (plan_.Roots.size() == 1 && plan_.Roots[0].empty())) return {""};
    return plan_.Roots;
  }

  void verify() {
    phase(Phase::Verifying);
    Verification v;
    v.Running = true;
    sink_.change([&](ImportState& s) { s.Checked = v; });
    for (const auto& pair : verificationPairs(plan_.Source, cloudRoots(), kPlatformRemote)) {
      auto r = p_.importer.VerifyCopy(cancel_, pair.source, pair.platform, false);
      if (!r) {
        if (v.Error.empty()) v.Error = r.error().message();
        break;
      }
      addCheck(v, *r);
      sink_.change([&](ImportState& s) { s.Checked = v; });
    }
    v.Running = false;
    sink_.change([&](ImportState& s) { s.Checked = v; });
  }

  ImportParts p_;
  ImportPlan plan_;
  const Cancel& cancel_;
  RunSink& sink_;
  catalogue::Repo& repo_;
  Mode mode_ = Mode::First;
  int64_t pid_ = 0;
  int64_t passID_ = 0;
  int64_t left_ = 0;
  std::string destFolder_;
  bool declined_ = false;
};

}  // namespace

void runImport(ImportParts parts, const ImportPlan& plan, const Cancel& cancel, RunSink& sink) {
  Run(parts, plan, cancel, sink).run();
}

}  // namespace ozmir::imports
