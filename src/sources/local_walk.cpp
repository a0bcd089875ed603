#include "sources/local_walk.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "catalogue/repo.h"
#include "core/channel.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "os/directory_listing.h"
#include "sources/cataloging_status.h"
#include "status/service.h"

namespace ozmir::sources {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct LocalCatalogueBatch {
  std::vector<catalogue::Folder> folders;
  std::vector<catalogue::File> files;
  std::vector<catalogue::NotImported> notImported;
  int64_t folderCount = 0;
  int64_t fileCount = 0;
};

// Rows per catalogue transaction. Between two, the window's polls get the
// connection: one transaction for a whole cataloguing kept them waiting for
// all of it (0.67 s at 100,000 files, seconds at a million).
constexpr size_t kRowsPerTransaction = 4096;

// Told the running totals of committed rows after every commit.
using CommittedFn = std::function<void(int64_t files, int64_t folders)>;

// The catalogue's writer thread and the hand-over to it.
class BatchPipeline {
public:
  BatchPipeline(const Cancel& cancel, catalogue::Repo& repo, CatalogingStatusRecord& status, int64_t providerId,
                CommittedFn committed)
      : cancel_(cancel),
        repo_(repo),
        providerId_(providerId),
        status_(status),
        committed_(std::move(committed)),
        queue_(kLocalBatchQueue),
        link_(cancel.token(), Stop{&scope_}) {}

  ~BatchPipeline() { finish(); }

  // Starts the writer; fails when the transaction cannot begin.
  Status start() {
    auto ready = began_.get_future();
    thread_ = std::jthread([this] { run(began_); });
    Status st = ready.get();
    if (!st) finish();
    return st;
  }

  // Hands a batch over; waits while the queue is full.
  Status put(LocalCatalogueBatch batch) {
    if (auto e = writerError()) return std::unexpected(*e);
    if (queue_.put(std::move(batch), scope_.get_token())) return {};
    if (auto e = writerError()) return std::unexpected(*e);
    return fail("operation cancelled", ErrorKind::Cancelled);
  }

  std::optional<Error> writerError() {
    std::lock_guard lock(errorMu_);
    return error_;
  }

  // Closes the queue (the writer commits what it got) and waits for it.
  void finish() {
    queue_.close();
    if (thread_.joinable()) thread_.join();
  }

  int64_t batches() const { return batches_.load(); }
  void cancel() { scope_.request_stop(); }
  // Every batch has been handed over: the last commit may clear the
  // provider's unfinished mark. Without it the mark stays.
  void markComplete() { complete_ = true; }
  // Why the walk must stop now, if it must.
  Status stopped() {
    if (!scope_.stop_requested()) return {};
    if (auto e = writerError()) return std::unexpected(*e);
    return fail("operation cancelled", ErrorKind::Cancelled);
  }

private:
  struct Stop {
    std::stop_source* s;
    void operator()() const { s->request_stop(); }
  };

  void setError(Error e) {
    std::lock_guard lock(errorMu_);
    if (!error_) error_ = std::move(e);
  }

  void run(std::promise<Status>& began) {
    auto writer = repo_.BeginLocalCatalogueWriter(cancel_);
    if (!writer) {
      began.set_value(std::unexpected(writer.error()));
      return;
    }
    began.set_value({});
    while (auto batch = queue_.take()) {
      if (auto st = writeInSlices(*writer, *batch); !st) {
        setError(st.error());
        scope_.request_stop();
        // The write's error is the one kept; the transaction ends and the
        // connection goes back whether or not the rollback succeeds.
        (void)writer->Rollback();
        return;
      }
      int64_t n = ++batches_;
      status_.raiseCounts(batch->fileCount, batch->folderCount);
      if (n == 1 || n % 10 == 0)
        OZ_LOG("[local-prep] flushed batch #{}: folders={} files={} cumulativeFolders={} cumulativeFiles={} "
               "cumulativeElements={}",
               n, batch->folders.size(), batch->files.size(), batch->folderCount, batch->fileCount,
               batch->folderCount + batch->fileCount);
    }
    if (auto st = complete_ ? writer->CommitComplete(providerId_) : writer->Commit(); !st) {
      setError(st.error());
      scope_.request_stop();
      (void)writer->Rollback();  // as above: the commit's error is the one kept
    }
  }

  // Writes one batch, folders first, committing every kRowsPerTransaction rows.
  Status writeInSlices(catalogue::LocalCatalogueWriter& writer, const LocalCatalogueBatch& batch) {
    std::span<const catalogue::Folder> folders(batch.folders);
    std::span<const catalogue::File> files(batch.files);
    // They ride with the batch's first commit.
    OZ_CHECK(writer.WriteNotImported(batch.notImported));
    size_t doneFolders = 0, doneFiles = 0;
    while (doneFolders < folders.size() || doneFiles < files.size()) {
      const size_t nFolders = std::min(kRowsPerTransaction, folders.size() - doneFolders);
      const size_t nFiles = std::min(kRowsPerTransaction - nFolders, files.size() - doneFiles);
      OZ_CHECK(writer.WriteBatch(folders.subspan(doneFolders, nFolders), files.subspan(doneFiles, nFiles)));
      doneFolders += nFolders;
      doneFiles += nFiles;
      OZ_CHECK(writer.CommitAndBegin([&] {
        committedFiles_ += static_cast<int64_t>(nFiles);
        committedFolders_ += static_cast<int64_t>(nFolders);
        if (committed_) committed_(committedFiles_, committedFolders_);
      }));
    }
    return {};
  }

  const Cancel cancel_;
  catalogue::Repo& repo_;
  int64_t providerId_;
  CatalogingStatusRecord& status_;
  std::atomic<bool> complete_{false};
  CommittedFn committed_;                            // called on the writer thread
  int64_t committedFiles_ = 0, committedFolders_ = 0;  // the writer thread's own
  Channel<LocalCatalogueBatch> queue_;
  std::stop_source scope_;
  std::stop_callback<Stop> link_;  // the caller's cancellation reaches the scope
  std::mutex errorMu_;             // guards error_
  std::optional<Error> error_;
  std::atomic<int64_t> batches_{0};
  std::promise<Status> began_;
  std::jthread thread_;
};

// What the report says of an element that cannot be imported.
std::string notImportedReason(const os::DirectoryEntry& e) {
  if (e.type == os::EntryType::Symlink) return "a link: links are not followed, so it cannot be imported";
  return "a special file (" + e.otherKind + "): it cannot be imported";
}

// The walk of the chosen folders, cutting batches as it goes.
class Walker {
public:
  Walker(BatchPipeline& pipeline, CatalogingStatusRecord& status, int64_t providerId, size_t roots)
      : pipeline_(pipeline), status_(status), providerId_(providerId) {
    folders_.reserve(std::clamp<size_t>(roots, 1, kLocalBatchSize));
    files_.reserve(kLocalBatchSize);
  }

  void addRootFolder(const std::string& name, Time start) {
    folders_.push_back({.ProviderID = providerId_, .RemoteID = name, .Path = name, .CreatedTime = start,
                        .ModifiedTime = start});
    folderCount_++;
  }

  Status flush(bool force) {
    size_t n = folders_.size() + files_.size() + notImported_.size();
    if (n == 0 || (!force && n < kLocalBatchSize)) return {};
    if (auto e = pipeline_.writerError()) return std::unexpected(*e);
    LocalCatalogueBatch batch{std::move(folders_), std::move(files_), std::move(notImported_), folderCount_,
                              fileCount_};
    notImported_ = {};
    folders_ = {};
    folders_.reserve(kLocalBatchSize);
    files_ = {};
    files_.reserve(kLocalBatchSize);
    return pipeline_.put(std::move(batch));
  }

  // Depth first, entries of a folder in byte order, links not followed.
  Status walk(const fs::path& dir, const std::string& catPath) {
    OZ_CHECK(pipeline_.stopped());
    auto listed = os::listDirectory(dir);
    if (!listed) return std::unexpected(listed.error());
    std::vector<os::DirectoryEntry>& entries = *listed;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    for (const auto& e : entries) {
      std::string child = catPath + "/" + e.name;
      Time t = Time::fromUnix(e.mtimeSeconds, e.mtimeNanos);
      if (e.type == os::EntryType::Directory) {
        folders_.push_back({.ProviderID = providerId_, .RemoteID = child, .ParentRemote = catPath, .Path = child,
                            .CreatedTime = t, .ModifiedTime = t});
        folderCount_++;
        OZ_CHECK(flush(false));
        tick();
        OZ_CHECK(walk(dir / core::pathFromUtf8(e.name), child));
      } else if (e.type == os::EntryType::Regular) {
        files_.push_back({.ProviderID = providerId_, .FolderRemote = catPath, .Name = e.name, .Size = e.size,
                          .MimeType = localMimeType(e.name), .CreatedTime = t, .ModifiedTime = t});
        fileCount_++;
        OZ_CHECK(flush(false));
        tick();
      } else {
        // rclone cannot copy these (it skips links with a notice); listed,
        // they would end the import as 'copied' without ever arriving. Left
        // out, they are recorded so that the user is told of each.
        skipped_++;
        OZ_LOG("[local-prep] [WARN] left out {} ({}): it cannot be imported",
               quote(core::pathToUtf8(dir / core::pathFromUtf8(e.name))),
               e.type == os::EntryType::Symlink ? "symbolic link" : e.otherKind);
        notImported_.push_back({.ProviderID = providerId_, .Path = child, .Reason = notImportedReason(e)});
        OZ_CHECK(flush(false));
      }
    }
    return {};
  }

  void publish() { status_.raiseCounts(fileCount_, folderCount_); }

  int64_t files() const { return fileCount_; }
  int64_t folders() const { return folderCount_; }
  int64_t skipped() const { return skipped_; }

private:
  void tick() {
    auto now = Clock::now();
    if (now - lastPublish_ < std::chrono::seconds(1)) return;
    publish();
    lastPublish_ = now;
  }

  BatchPipeline& pipeline_;
  CatalogingStatusRecord& status_;
  int64_t providerId_;
  std::vector<catalogue::Folder> folders_;
  std::vector<catalogue::File> files_;
  std::vector<catalogue::NotImported> notImported_;
  int64_t folderCount_ = 0, fileCount_ = 0, skipped_ = 0;
  Clock::time_point lastPublish_ = Clock::now();
};

Result<bool> startsEmpty(status::Service& syncer, const Cancel& cancel, int64_t providerId) {
  auto stats = OZ_TRY(syncer.GetTransferStats(cancel, providerId));
  return stats.TotalElements == 0;
}

}  // namespace

Status checkDistinctRootNames(const std::vector<std::string>& paths) {
  std::set<std::string> names;
  for (const auto& p : paths) {
    if (trimSpace(p).empty()) continue;
    std::string name = localRootName(p);
    if (!names.insert(name).second)
      return failf("two chosen folders are both named {}: they would land in one folder of the platform; choose one "
                   "of them, or rename one and choose again",
                   quote(name));
  }
  return {};
}

Result<LocalCounts> indexLocalSelection(const Cancel& cancel, catalogue::Repo& repo, status::Service* syncer,
                                        CatalogingStatusRecord& status, int64_t providerId,
                                        const std::vector<std::string>& paths) {
  if (!syncer) return fail("syncer service not initialized");
  // The polls of a long cataloguing answer from the writer's committed
  // totals; they are the catalogue's own counts only when the provider starts
  // empty and no two roots share a name (shared folder paths replace rows).
  std::optional<status::PublishedCounts> published;
  CommittedFn committed;
  if (auto empty = startsEmpty(*syncer, cancel, providerId); empty && *empty && checkDistinctRootNames(paths)) {
    published.emplace(*syncer, status::ProviderCounts::ofEmptyLoad(providerId, 0, 0));
    committed = [&published, providerId](int64_t files, int64_t folders) {
      published->update(status::ProviderCounts::ofEmptyLoad(providerId, files, folders));
    };
  }
  // Committed slices make a partial catalogue visible; the mark tells the
  // start-up and the resume that it is partial until the last commit.
  OZ_CHECK(repo.MarkCataloguingUnfinished(cancel, providerId));
  BatchPipeline pipeline(cancel, repo, status, providerId, committed);
  OZ_CHECK(pipeline.start());

  status.reset(static_cast<int64_t>(paths.size()));
  OZ_LOG("[local-prep] starting local catalog build: roots={} provider={} batchSize={} queueSize={}", paths.size(),
         providerId, kLocalBatchSize, kLocalBatchQueue);

  Walker walker(pipeline, status, providerId, paths.size());
  Time start = Time::now();
  for (const auto& p : paths)
    if (!trimSpace(p).empty()) walker.addRootFolder(localRootName(p), start);

  auto walkAll = [&]() -> Status {
    OZ_CHECK(walker.flush(false));
    for (const auto& p : paths) {
      if (trimSpace(p).empty()) continue;
      OZ_CHECK(cancel.check());
      OZ_CHECK(walker.walk(core::pathFromUtf8(p).lexically_normal(), localRootName(p)));
      status.addProcessedRoot();
      walker.publish();
    }
    return walker.flush(true);
  };
  Status walked = walkAll();
  if (!walked) {
    // What the writer already got is committed; the rest is dropped and the
    // next preparation removes both with the local catalogue.
    pipeline.finish();
    pipeline.cancel();
    if (auto e = pipeline.writerError()) return std::unexpected(*e);
    return std::unexpected(walked.error());
  }
  pipeline.markComplete();
  pipeline.finish();
  if (auto e = pipeline.writerError()) return std::unexpected(*e);

  walker.publish();
  if (walker.skipped() > 0)
    OZ_LOG("[local-prep] [WARN] {} link(s) or special file(s) left out of the catalogue", walker.skipped());
  OZ_LOG("[local-prep] local catalog build complete: batches={} folders={} files={} elements={}", pipeline.batches(),
         walker.folders(), walker.files(), walker.folders() + walker.files());
  return LocalCounts{.files = walker.files(), .folders = walker.folders()};
}

}  // namespace ozmir::sources
