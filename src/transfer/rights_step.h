#pragma once
// The NTFS rights step of a local import, seen from the transfer: its scan
// before the copy and the rights application after it (or after a resume).
// The rights code sits above the transfer and plugs itself in at start-up;
// without it the transfer only keeps the resume state.
#include <memory>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "transfer/transfer_options.h"

namespace ozmir::transfer {

class RightsStep {
public:
  virtual ~RightsStep() = default;
  // What the scan before the copy read, opaque to the transfer.
  struct Scans {
    virtual ~Scans() = default;
  };
  // A root that cannot be read is left out (the application scans it
  // again); the scan fails only when `cancel` stops it, and then the copy
  // must not start: a part of the rights would pass for all of them.
  virtual Result<std::shared_ptr<Scans>> scanBeforeCopy(const Cancel& cancel,
                                                        const std::vector<std::string>& paths) = 0;
  // Starts the application in the background after the copy, with what the
  // scan read (null: scan now).
  virtual void startAfterCopy(const std::vector<std::string>& paths, const std::string& dest,
                              const TransferOptions& options, std::shared_ptr<Scans> scans) = 0;
  // The application after a resumed copy, as the page would start it.
  virtual Status startAfterResume(const std::vector<std::string>& paths, const std::string& dest,
                                  const TransferOptions& options) = 0;
};

}  // namespace ozmir::transfer
