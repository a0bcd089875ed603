// signer_check <file> <pinned SHA-256 thumbprint>: the update installer check
// on one file. Prints "accepted" and exits 0, or prints the refusal and exits 1.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/installer.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    std::fprintf(stderr, "usage: signer_check <file> <pinned SHA-256 thumbprint>\n");
    return 2;
  }
  std::wstring pinWide = argv[2];
  std::string pin(pinWide.begin(), pinWide.end());  // hexadecimal digits and separators: ASCII
  auto verdict = ozmir::os::verifyInstallerSignature(std::filesystem::path(argv[1]), pin);
  if (!verdict) {
    std::printf("refused: %s\n", verdict.error().message().c_str());
    return 1;
  }
  std::printf("accepted\n");
  return 0;
}
