/*
 * Answers the installer calls on Linux: the version query returns a default-constructed value, and
 * checking or starting an installer fails whatever the arguments.
 */
#include "os/installer.h"

namespace ozmir::os {

SystemVersion windowsVersionNumbers() { return {}; }

Status verifyInstallerSignature(const std::filesystem::path&, std::string_view) {
  return fail("Authenticode signatures are only checked on Windows");
}

Status launchSignedInstaller(const std::filesystem::path&, const std::vector<std::string>&) {
  return fail("update installers are only started on Windows");
}

}  // namespace ozmir::os
