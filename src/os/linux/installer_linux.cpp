#include "os/installer.h"

namespace ozmir::os {

SystemVersion windowsVersionNumbers() { return {}; }

Status launchSignedInstaller(const std::filesystem::path&, const std::vector<std::string>&) {
  return fail("update installers are only started on Windows");
}

}  // namespace ozmir::os
