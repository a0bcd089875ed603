#include "os/proxy.h"

namespace ozmir::os {

// The environment (https_proxy and the like) is the Linux proxy setting; the
// caller reads it on every system.
Result<SystemProxySettings> systemProxySettings() { return SystemProxySettings{}; }

Result<std::string> automaticProxyFor(std::string_view, const SystemProxySettings&) { return std::string(); }

}  // namespace ozmir::os
