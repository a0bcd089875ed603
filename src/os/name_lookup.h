#pragma once
// Asking the system resolver whether a host name resolves.
#include <string>

#include "core/result.h"

namespace ozmir::os {

// Blocks until the resolver answers; the error names the host and the reason.
Status resolveHostName(const std::string& name);

}  // namespace ozmir::os
