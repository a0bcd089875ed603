#include "ntfs/scanner.h"

#include <filesystem>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "ntfs/scan_script.h"
#include "os/process.h"

namespace ozmir::ntfs {

namespace fs = std::filesystem;

Result<NTFSRightsInfo> ScanRights(const Cancel& cancel, std::string_view root, const std::string& program) {
  OZ_LOG("[NTFS] Starting comprehensive rights scan for: {}", root);
  std::error_code ec;
  auto st = fs::status(core::pathFromUtf8(root), ec);
  if (!fs::exists(st)) return failf("path does not exist: {}", ec ? ec.message() : "no such file or directory");

  os::Command cmd{.spec = {.program = program,
                           .args = {"-NoProfile", "-NonInteractive", "-Command", scanScript(root)},
                           .output = os::Output::Combined}};
  os::RunResult run = os::runToEnd(cmd, cancel);
  if (!run.status && run.status.error().is(ErrorKind::Cancelled)) return std::unexpected(run.status.error());
  Status ran = run.asStatus();
  if (!ran) {
    if (auto tree = parseScanOutput(run.out, root)) {
      OZ_LOG("[NTFS] PowerShell returned error code but valid JSON, continuing...");
      OZ_LOG("[NTFS] Rights scan completed. Found {} ACLs in root, {} subdirectories", tree->ACLs.size(),
             tree->Children.size());
      return tree;
    }
    OZ_LOG("[NTFS] PowerShell script failed. Error: {}, Output: {}", ran.error(), run.out);
    return emptyRightsRecord(root);
  }
  auto tree = parseScanOutput(run.out, root);
  if (!tree) return tree;
  OZ_LOG("[NTFS] Rights scan completed. Found {} ACLs in root, {} subdirectories", tree->ACLs.size(),
         tree->Children.size());
  return tree;
}

}  // namespace ozmir::ntfs
