#pragma once
// The log of one cloud-to-platform copy run: a pure parser from one output
// line of rclone (JSON records with --use-json-log, or plain text) to the
// events it reports, and the run tracker that turns events into status
// changes and counters through a sink. Keeping both free of I/O lets the
// rules be tested with tables of real log lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "transfer/file_outcomes.h"
#include "transfer/rclone_log_record.h"

namespace ozmir::transfer {

// Where a run copies from: "gdrive:Projects/2024" has the root
// "Projects/2024" and the prefix "Projects/2024/"; "gdrive:" has the root ""
// and the prefix "/"; a source without ":" has neither.
struct RemoteSource {
  std::string root;
  std::string prefix;
};
RemoteSource remoteSourceOf(std::string_view source);

// The catalogue path of a path as rclone logs it (relative to the source,
// or already starting with the source root).
std::string remoteFullPath(std::string_view logPath, const RemoteSource& src);

struct RemoteLogEvent {
  enum class Kind {
    RateLimit,         // an HTTP 429 answer seen in a debug record
    Copied,            // a file arrived
    FileFailure,       // a file failed; retried failures count towards 3
    PlatformFileError, // the platform refused a file: final at once
    FolderCreated,     // a folder exists (its ancestors too)
    FolderFailed,      // a folder could not be created
    LogOnly,           // nothing changes; only `log` is written
  };
  Kind kind = Kind::LogOnly;
  std::string path;     // full catalogue path of the file or folder
  std::string folder;   // Copied: the file's folder
  std::string name;     // Copied: the file's name
  int64_t size = -1;    // Copied: the record's size, -1 when it gives none
  std::string recordFolder;  // Copied: folder to record with its ancestors, or empty
  std::string message;  // failures: rclone's or the platform's message
  std::string log;      // a line for app.log, or empty

  bool operator==(const RemoteLogEvent&) const = default;
};

// Every event of one output line, in the order they apply.
std::vector<RemoteLogEvent> parseRemoteLogLine(std::string_view line, const RemoteSource& src);

// What the tracker's decisions do: queue or write a status change, and
// count into the live progress.
class RemoteRunSink {
public:
  virtual ~RemoteRunSink() = default;
  virtual void fileCopied(const std::string& folder, const std::string& name, int64_t size,
                          const std::string& fullPath) = 0;
  virtual void fileFailed(const std::string& fullPath, const std::string& message) = 0;
  virtual void folderCreated(const std::string& path) = 0;
  virtual void folderFailed(const std::string& path, const std::string& message) = 0;
  virtual void rateLimited() = 0;
};

// The per-run state: each file's outcome and the folders recorded.
class RemoteRunTracker {
public:
  explicit RemoteRunTracker(RemoteRunSink& sink) : sink_(sink) {}

  void apply(const RemoteLogEvent& event);

  // After a run that ended with an error: each file whose last report was a
  // failure that was not yet final fails with that report's text (rclone
  // gave up on it). Returns how many files this failed.
  int failUnsettled();
  // Files whose last report was a failure that was not yet final.
  std::vector<std::string> unsettledFiles() const;

  FileState stateOf(const std::string& fullPath) const;

private:
  void recordFolderWithAncestors(const std::string& path);
  void recordCreatedFolder(std::string path);

  RemoteRunSink& sink_;
  FileOutcomes files_;
  std::unordered_set<std::string> createdFolders_;
};

}  // namespace ozmir::transfer
