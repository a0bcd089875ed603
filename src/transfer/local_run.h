#pragma once
// The tracker of one local copy run: it takes the parser's events in order
// and decides what they change — the run's own path states, the live
// counters, and the entries for the catalogue (queued to the status writer,
// written at once, or dropped when there is no catalogue to write to).
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "transfer/file_outcomes.h"
#include "transfer/local_log_parser.h"
#include "transfer/progress.h"
#include "transfer/status_writer.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

class Engine;

// Where the run's catalogue entries go.
struct LocalRunOutput {
  StatusQueue* queue = nullptr;       // the transfer's status writer, or
  status::Service* direct = nullptr;  // written at once, or neither: dropped
  int64_t providerID = 0;
};

struct LocalRunCounters {
  // Time spent waiting for room in a full status queue: the catalogue's
  // writes holding up the reading of rclone's log.
  double queueWaitSeconds = 0;
  int64_t totalLines = 0, skippedDebug = 0, skippedStats = 0, skippedNoPath = 0, plainCopied = 0, plainFailed = 0,
          jsonCopied = 0, jsonFailed = 0, jsonDirEvent = 0, msgExtracted = 0;
};

class LocalRunTracker {
public:
  LocalRunTracker(Engine& engine, LocalRunScope scope, LocalRunOutput out);

  void line(const std::string& raw);
  void apply(const LocalLogEvent& e);

  const LocalRunCounters& counters() const { return counters_; }
  const std::vector<std::string>& firstLines() const { return firstLines_; }
  const LocalRunScope& scope() const { return scope_; }

private:
  void copied(const LocalLogEvent& e);
  void failed(const LocalLogEvent& e);
  void resumeFailure(const LocalLogEvent& e);
  void recordWithAncestors(std::string folder);
  void recordCreated(std::string folder);
  void emit(LocalTransferStatusUpdate u);

  Engine& engine_;
  TransferProgress& progress_;
  LocalRunScope scope_;
  LocalRunOutput out_;
  // A first import keys files by the path as logged, a resume by the
  // catalogue path.
  FileOutcomes files_;
  std::unordered_set<std::string> createdFolders_;
  LocalRunCounters counters_;
  std::vector<std::string> firstLines_;
};

}  // namespace ozmir::transfer
