#pragma once
// The catalogue status writer of one transfer run: any number of producers
// queue what rclone reported (copied files, failed files, created folders);
// one worker applies them in batches, so tens of thousands of reports cost a
// few dozen transactions. After a failed batch it writes nothing more: the
// rows stay as they were and a later resume finds them.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/result.h"
#include "status/records.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

// One queue entry; any combination of the three may be present.
struct LocalTransferStatusUpdate {
  std::optional<status::TransferStatusCopiedFile> copiedFile;
  std::optional<status::TransferStatusFailedFile> failedFile;
  std::string createdFolder;  // empty for none
};

using StatusQueue = Channel<LocalTransferStatusUpdate>;
using BatchFlush = std::function<Result<status::TransferStatusBatchResult>(const status::TransferStatusBatch&)>;

inline constexpr size_t kStatusQueueCapacity = 8192;
inline constexpr size_t kStatusFlushAt = 1024;

// Applies a large batch of changes a transaction of kStatusFlushAt entries
// of each kind at a time, so that the window's polls get the catalogue in
// between. Returns the rows changed.
Result<int64_t> applyInSlices(status::Service& svc, int64_t providerID, const status::TransferStatusBatch& all);

struct StatusWriterOptions {
  std::chrono::milliseconds tick{250};
};

class StatusWriter {
public:
  StatusWriter(BatchFlush flush, std::string label, StatusWriterOptions options = {});
  // Closes when still open.
  ~StatusWriter();
  StatusWriter(const StatusWriter&) = delete;
  StatusWriter& operator=(const StatusWriter&) = delete;

  // Producers put entries here; a full queue makes them wait.
  StatusQueue& queue() { return *queue_; }
  // Ends the queue, waits for the last flush and returns the first flush
  // error, if any. Later calls return the same.
  Status close();

private:
  struct Worker;
  std::shared_ptr<StatusQueue> queue_;
  std::unique_ptr<Worker> worker_;
  std::optional<Status> closed_;
};

}  // namespace ozmir::transfer
