#pragma once
// Starting a downloaded update installer, and what the updater needs to know
// about the system.
#include <filesystem>
#include <string>
#include <string_view>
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

// Windows: the file's Authenticode signature verifies (WinVerifyTrust) and its
// signer certificate is the one whose SHA-256 thumbprint is `pinnedSigner`
// (see os/signer_pin.h); a valid signature by anyone else is refused, since
// any publisher can buy a certificate that chains to a trusted root.
// Elsewhere: always refused.
Status verifyInstallerSignature(const std::filesystem::path& installer, std::string_view pinnedSigner);

// Starts the installer with `args`, hidden, without waiting. On Windows only
// after verifyInstallerSignature accepts it against the signer this build was
// configured with (OZ_UPDATE_SIGNER_SHA256); elsewhere always refused, since
// a downloaded Windows installer has nothing to do on another system.
Status launchSignedInstaller(const std::filesystem::path& installer, const std::vector<std::string>& args);

}  // namespace ozmir::os
