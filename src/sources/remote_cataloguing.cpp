// Cataloguing the chosen folders of a cloud source: each folder is listed
// with rclone lsjson, decoded as a stream and staged as it comes; everything
// listed is merged into the catalogue in one transaction at the end.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "sources/cataloging_status.h"
#include "sources/lsjson_stream.h"
#include "sources/remote_listing.h"
#include "sources/remote_records.h"
#include "sources/selection_stage.h"
#include "status/service.h"

namespace ozmir::sources {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kStatusEvery = std::chrono::seconds(1);

std::string seconds(Clock::duration d) {
  return fmt::format("{:.3f}s", std::chrono::duration<double>(d).count());
}

// Lists one chosen folder into `sel`; false when its listing did not end
// well (what was read stays).
bool listChosenFolder(rclone::Runner& runner, const Cancel& cancel, CatalogingStatusRecord& progress,
                      const catalogue::Provider& provider, const std::string& chosen, SelectionStage& sel) {
  const std::string target = provider.Kind + ":" + chosen;
  std::vector<std::string> args{"lsjson", "--recursive", "--fast-list", "--hash"};
  rclone::appendOperands(args, {target});
  auto running = runner.start(cancel, args);
  if (!running) {
    OZ_LOG("[catalogue] \u2716 start {}: {}", quote(target), running.error());
    return false;
  }
  std::string errText;
  std::jthread errReader([&] {
    if (auto all = running->process().err()->readAll()) errText = *all;
  });
  auto* out = running->process().out();
  auto drainAndWait = [&] {
    // rclone must not block on a full pipe while it is waited for. The rest
    // of the output is not wanted, and a read that fails has nothing to drain.
    (void)out->readAll();
    auto st = running->wait();
    errReader.join();
    return st;
  };

  const auto started = Clock::now();
  LsjsonStream stream([out] { return out->readLine(); });
  if (auto st = stream.start(); !st) {
    // The listing has already failed; how rclone then ended adds nothing.
    (void)drainAndWait();
    OZ_LOG("[catalogue] \u2716 json start {}: {}\n{}", quote(target), st.error(), errText);
    return false;
  }
  const int64_t foldersBefore = sel.folderCount(), filesBefore = sel.fileCount();
  auto lastUpdate = Clock::now();
  for (;;) {
    auto item = stream.next();
    if (!item) {
      OZ_LOG("[catalogue] \u26a0 json decode item {}: {}", quote(target), item.error());
      break;
    }
    if (!*item) break;
    if (!sel.error()) break;  // the selection can no longer be written whole
    auto entry = decodeListedEntry(**item);
    if (!entry) {
      OZ_LOG("[catalogue] \u26a0 json decode item {}: {}", quote(target), entry.error());
      break;
    }
    if (entry->IsDir) sel.addFolder(folderRecord(provider.ID, chosen, *entry));
    else sel.addFile(fileRecord(provider.ID, chosen, *entry));
    if (Clock::now() - lastUpdate >= kStatusEvery) {
      progress.setCounts(sel.fileCount(), sel.elementCount());
      lastUpdate = Clock::now();
    }
  }
  progress.setCounts(sel.fileCount(), sel.elementCount());

  auto exit = drainAndWait();
  Status ran = exit ? (exit->success() ? Status{} : fail(exit->describe())) : Status(std::unexpected(exit.error()));
  if (!ran) {
    OZ_LOG("[catalogue] \u2716 wait {}: {}\n{}", quote(target), ran.error(), errText);
    return false;
  }
  const auto took = seconds(Clock::now() - started);
  const int64_t folders = sel.folderCount() - foldersBefore, files = sel.fileCount() - filesBefore;
  OZ_LOG("[catalogue] \u2705 lsjson {} streamed in {} (folders+files: {})", quote(target), took, folders + files);
  OZ_LOG("[catalogue] \u21b3 {} \u2192 {} folders | {} files ({})", quote(target), folders, files, took);
  progress.rootListed(sel.fileCount(), sel.elementCount());
  if (sel.fileCount() > 0 && progress.markReady())
    OZ_LOG("[catalogue] \U0001F7E2 Cataloging ready - {} files discovered, transfer can start", sel.fileCount());
  return true;
}

// Lists every chosen folder into `sel`; fails unless all of them were
// listed and staged whole.
Status stageSelection(rclone::Runner& runner, const Cancel& cancel, CatalogingStatusRecord& progress,
                      const catalogue::Provider& provider, const std::vector<std::string>& paths,
                      SelectionStage& sel) {
  progress.reset(static_cast<int64_t>(paths.size()));
  const auto started = Clock::now();
  OZ_CHECK(sel.begin());
  std::vector<std::string> unlisted;
  for (const auto& chosen : paths) {
    OZ_CHECK(cancel.check());
    if (!listChosenFolder(runner, cancel, progress, provider, chosen, sel)) unlisted.push_back(chosen);
  }
  if (auto st = sel.flush(); !st) {
    OZ_LOG("[catalogue] \u2716 staging the selection failed: {}", st.error());
    return wrapErr("the listed folders could not be staged", st.error());
  }
  // A folder missing from the catalogue would be copied with nothing to
  // account for its files: the selection is written whole or not at all.
  if (!unlisted.empty()) {
    OZ_LOG("[catalogue] \u2716 {} chosen folder(s) could not be listed: {}", unlisted.size(),
           logList(unlisted));
    std::string names;
    for (const auto& u : unlisted) names += (names.empty() ? "" : ", ") + quote(u);
    return failf("could not list {} of the chosen folders: {}", unlisted.size(), names);
  }
  OZ_LOG("[catalogue] \U0001F5C2 prepared {} folders | {} files in {} (total {} bytes)", sel.folderCount(),
         sel.fileCount(), seconds(Clock::now() - started), 0);
  return {};
}
}  // namespace

Status Cataloguer::IndexSelection(const Cancel& cancel, catalogue::Provider& provider,
                                  const std::vector<std::string>& paths) {
  OZ_CHECK(checkRemoteName(provider.Kind));
  OZ_LOG("[catalogue] \u25b6 selection {} on {}", logList(paths), provider.Kind);
  // Cleared by the selection's write only: a crash or a failed listing
  // before it leaves the provider known as not resumable.
  OZ_CHECK(repo_.MarkCataloguingUnfinished(cancel, provider.ID));
  const auto started = Clock::now();
  SelectionStage sel(repo_, cancel);
  OZ_CHECK(stageSelection(rc_.runner(), cancel, status_, provider, paths, sel));
  const int64_t nFolders = sel.folderCount(), nFiles = sel.fileCount();
  if (auto st = svc_.WriteStagedListing(cancel, provider, "", nFolders, nFiles); !st) {
    OZ_LOG("[catalogue] \u2716 sync error (selection): {}", st.error());
    return st;
  }
  OZ_LOG("[catalogue] \u2705 selection done ({} folders, {} files, {} total)", nFolders, nFiles,
         seconds(Clock::now() - started));
  return {};
}

Result<int64_t> Cataloguer::IndexSelectionChanges(const Cancel& cancel, catalogue::Provider& provider,
                                                  const std::vector<std::string>& paths) {
  OZ_CHECK(checkRemoteName(provider.Kind));
  OZ_LOG("[catalogue] \u25b6 changes of {} on {}", logList(paths), provider.Kind);
  // No unfinished mark: until the pass's single write the catalogue still
  // holds the last pass whole, and a failed listing leaves it so.
  SelectionStage sel(repo_, cancel);
  OZ_CHECK(stageSelection(rc_.runner(), cancel, status_, provider, paths, sel));
  std::vector<std::string> roots;
  for (const auto& p : paths) roots.push_back(chosenFolderPath(p));
  auto pass = svc_.WriteStagedPass(cancel, provider, roots, sel.folderCount(), sel.fileCount());
  if (!pass) OZ_LOG("[catalogue] \u2716 writing the pass failed: {}", pass.error());
  return pass;
}

Status Cataloguer::IndexChosenFolders(const Cancel& cancel, const std::vector<std::string>& paths) {
  waitForWipeDone();
  std::string kind;
  {
    std::lock_guard lock(sourceMu_);
    kind = currentRemote_;
  }
  auto provider = repo_.ProviderByKind(cancel, kind);
  if (!provider) return wrapErr(fmt::format("no catalogue provider of kind {}", quote(kind)), provider.error());
  OZ_LOG("[IndexChosenFolders] Starting cataloging for {} folders", paths.size());
  if (auto st = IndexSelection(cancel, *provider, paths); !st) {
    OZ_LOG("[IndexChosenFolders] \u274c Cataloging failed: {}", st.error());
    return st;
  }
  OZ_LOG("[IndexChosenFolders] \u2705 Cataloging completed for all folders");
  return {};
}

}  // namespace ozmir::sources
