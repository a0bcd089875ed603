#pragma once
// One rclone copy process with its output read line by line: two readers
// (standard output and standard error) feed a queue of 256 lines that the
// caller's thread consumes. The process is in the copy table while it runs,
// so a shut-down (or KillAllRcloneProcesses) ends it.
#include <functional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "os/process.h"

namespace ozmir::rclone {
class Rclone;
}

namespace ozmir::transfer {

inline constexpr size_t kLineQueueCapacity = 256;

// Start failures come back as "failed to start rclone: ..."; otherwise the
// exit status once every line was handed to `onLine`. A cancelled run
// ends the process.
Result<os::ExitStatus> runRcloneLines(rclone::Rclone& rc, const std::vector<std::string>& args, const Cancel& cancel,
                                      const std::function<void(const std::string&)>& onLine);

}  // namespace ozmir::transfer
