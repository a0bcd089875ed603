#pragma once
// The system's name resolver with a deadline: the look-up itself cannot be
// interrupted, so it runs on a worker of the caller's group and is no longer
// waited for when the deadline comes first; the group joins it later.
#include <chrono>
#include <string>

#include "core/result.h"
#include "core/worker_group.h"

namespace ozmir::auth {

// Success when the name resolves to at least one address. Errors: the
// resolver's own text, or ErrorKind::Timeout when the deadline passed.
Status lookupHost(WorkerGroup& workers, const std::string& name, std::chrono::steady_clock::time_point deadline);

}  // namespace ozmir::auth
