/*
 * Turns rclone's log, line by line, into live progress counts and catalogue entries. line() parses
 * and apply() routes the event; a copied or failed file goes on only when files_ accepts it, a
 * folder only when createdFolders_ does not hold it yet. What passes updates progress_ and leaves
 * through emit(), which picks the queue, a direct write or nothing. No lock guards the tracker's
 * own state, so one thread at a time has to feed it.
 */
#include "transfer/local_run.h"

#include <chrono>

#include "core/logger.h"
#include "core/path_text.h"
#include "status/service.h"
#include "transfer/engine.h"
#include "transfer/progress.h"

namespace ozmir::transfer {

using Kind = LocalLogEvent::Kind;

LocalRunTracker::LocalRunTracker(Engine& engine, LocalRunScope scope, LocalRunOutput out)
    : engine_(engine), progress_(engine.progress()), scope_(std::move(scope)), out_(out) {
  createdFolders_.reserve(1024);
}

void LocalRunTracker::line(const std::string& raw) {
  counters_.totalLines++;
  if (firstLines_.size() < 5) firstLines_.push_back(raw.size() > 200 ? raw.substr(0, 200) + "\u2026" : raw);
  apply(parseLocalLogLine(raw, scope_));
}

void LocalRunTracker::apply(const LocalLogEvent& e) {
  if (e.msgExtracted) counters_.msgExtracted++;
  switch (e.kind) {
    case Kind::Ignored: return;
    case Kind::SkippedDebug:
      counters_.skippedDebug++;
      // A skipped debug line can still report rate limiting, which the engine has to hear about.
      if (e.rateLimited) engine_.countRateLimit();
      return;
    case Kind::SkippedStats: counters_.skippedStats++; return;
    case Kind::SkippedNoPath: counters_.skippedNoPath++; return;
    case Kind::PlatformNote: OZ_LOG("[rclone] {}", e.message); return;
    case Kind::Folder:
      if (e.json) counters_.jsonDirEvent++;
      recordWithAncestors(e.folder);
      return;
    case Kind::Copied:
      (e.json ? counters_.jsonCopied : counters_.plainCopied)++;
      copied(e);
      return;
    case Kind::Failed:
      // These counters tally log events before duplicates are dropped, so a failure logged twice
      // can add two here and only one to progress_.
      if (!e.json) counters_.plainFailed++;
      if (e.countsAsJsonFailed) counters_.jsonFailed++;
      if (scope_.resume) resumeFailure(e);
      else failed(e);
      return;
  }
}

void LocalRunTracker::copied(const LocalLogEvent& e) {
  if (scope_.resume) {
    // Both resume outcomes use the catalogue path as key, so a copy and a failure of the same file
    // meet in files_. An event with no mapping is dropped.
    if (!e.mapped || !files_.copied(e.mapped->full)) return;
    emit({.copiedFile = status::TransferStatusCopiedFile{
              .FolderRemote = e.mapped->folder, .Name = e.mapped->name, .Size = e.size}});
    progress_.recordSuccessfulFile(e.mapped->full, e.mapped->name);
    recordWithAncestors(e.mapped->folder);
    return;
  }
  if (!files_.copied(e.key)) return;
  std::string key = e.key;
  if (e.mapped) {
    emit({.copiedFile = status::TransferStatusCopiedFile{
              .FolderRemote = e.mapped->folder, .Name = e.mapped->name, .Size = e.size}});
    // Progress counts under the catalogue path when there is one; an unmapped file still counts,
    // under its logged path, but gets no catalogue entry.
    key = e.mapped->full;
  }
  progress_.recordSuccessfulFile(key, lastElement(e.key));
}

void LocalRunTracker::failed(const LocalLogEvent& e) {
  // A file counts once, whether it failed once or rclone said so twice.
  if (!files_.failed(e.key, e.message, FailureRule::Final)) return;
  progress_.addFailed();
  if (e.mapped) emit({.failedFile = status::TransferStatusFailedFile{.RemoteID = e.mapped->full, .ErrorMessage = e.message}});
}

void LocalRunTracker::resumeFailure(const LocalLogEvent& e) {
  // A failure that is not final records nothing: the file stays 'seen'.
  if (!e.mapped || !files_.failed(e.mapped->full, e.message, FailureRule::Tolerant)) return;
  progress_.addFailed();
  emit({.failedFile = status::TransferStatusFailedFile{.RemoteID = e.mapped->full, .ErrorMessage = e.message}});
}

// Records the folder, then its parents up to and including scope_.base: with base "A", "A/b/c"
// gives "A/b/c", "A/b" and "A". If the base is not on the way, the walk ends at the topmost name.
void LocalRunTracker::recordWithAncestors(std::string folder) {
  folder = toSlash(folder);
  while (!folder.empty() && folder != ".") {
    recordCreated(folder);
    if (folder == scope_.base) return;
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return;
    folder.resize(slash);
  }
}

void LocalRunTracker::recordCreated(std::string folder) {
  folder = dropTrailingSlash(toSlash(folder));
  if (folder.empty() || folder == "." || !createdFolders_.insert(folder).second) return;
  // progress_ may know the folder already from its seed and then leaves its count alone; the entry
  // goes out regardless. This comes before the emit because that moves the string away.
  progress_.recordCreatedFolder(folder);
  emit({.createdFolder = std::move(folder)});
}

void LocalRunTracker::emit(LocalTransferStatusUpdate u) {
  if (out_.queue) {
    auto start = std::chrono::steady_clock::now();
    out_.queue->put(std::move(u));
    counters_.queueWaitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return;
  }
  if (!out_.direct || out_.providerID <= 0) return;
  const Cancel none;  // what rclone reported has happened: it is recorded
  Status st;
  // The callers in this class fill one of the three fields per update, so at most one write sets
  // st.
  if (u.copiedFile)
    st = out_.direct->MarkCopied(none, out_.providerID, u.copiedFile->FolderRemote, u.copiedFile->Name,
                                 u.copiedFile->Size, "", "");
  if (u.failedFile)
    st = out_.direct->MarkFailed(none, out_.providerID, u.failedFile->RemoteID, u.failedFile->ErrorMessage);
  if (!u.createdFolder.empty()) st = out_.direct->MarkFolderCreated(none, out_.providerID, u.createdFolder);
  if (!st) OZ_LOG("[transfer] [WARN] status write failed: {}", st.error());
}

}  // namespace ozmir::transfer
