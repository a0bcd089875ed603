#pragma once
// The system's name resolver with a deadline: the look-up itself cannot be
// interrupted, so it runs on a worker of its own and is abandoned (left to
// finish unseen) when the deadline comes first.
#include <chrono>
#include <string>

#include "core/result.h"

namespace ozmir::auth {

// Success when the name resolves to at least one address. Errors: the
// resolver's own text, or ErrorKind::Timeout when the deadline passed.
Status lookupHost(const std::string& name, std::chrono::steady_clock::time_point deadline);

}  // namespace ozmir::auth
