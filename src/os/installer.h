#pragma once
// Starting a downloaded update installer, and what the updater needs to know
// about the system.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace ozmir::os {

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
};

// Windows: from the registry's CurrentVersion key. Elsewhere: zeros.
SystemVersion windowsVersionNumbers();

// Starts the installer with `args`, hidden, without waiting. On Windows only
// after its Authenticode signature verifies; elsewhere always refused, since
// a downloaded Windows installer has nothing to do on another system.
Status launchSignedInstaller(const std::filesystem::path& installer, const std::vector<std::string>& args);

}  // namespace ozmir::os
