#pragma once
// One cloud-to-platform copy run: rclone copies one folder of a connected
// source into the platform and its log becomes status changes and live
// counters as it arrives.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "transfer/status_writer.h"

namespace ozmir::rclone {
class Rclone;
}

namespace ozmir::transfer {

class Importer;

struct RemoteRunReport {
  // How rclone ended (or why it could not run); after a run that ended
  // well, the first catalogue change that could not be written.
  Status status;
  // After a run that ended well: files whose only reports were failures
  // that were not final. They stay unsent for a resume.
  std::vector<std::string> unsettled;
};

// Without a queue every change is written at once. After a run that ended
// with an error, files whose last report was a failure fail with it.
// A run whose changes the catalogue did not take whole ends with an error
// too, so its folders are not settled as if it had.
RemoteRunReport runRemoteCopy(Importer& importer, const Cancel& cancel, int64_t providerID, const std::string& source,
                              const std::string& dest, StatusQueue* queue);

}  // namespace ozmir::transfer
