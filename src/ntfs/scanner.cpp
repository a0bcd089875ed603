#include "ntfs/scanner.h"

#include <filesystem>
#include <thread>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "ntfs/scan_script.h"
#include "os/process.h"

namespace ozmir::ntfs {

namespace fs = std::filesystem;

namespace {

// What one run of the script wrote: the result on standard output, the rest
// (PowerShell's own messages) of its error stream for the log.
struct ScriptRun {
  Result<os::ExitStatus> exit;
  std::string out;
  std::string errors;
};

// Runs the script, reading its error stream line by line as it comes (the
// progress lines) and its standard output whole (the JSON can be far longer
// than a line the reader would take).
ScriptRun runScript(const Cancel& cancel, const std::string& program, std::string_view root,
                    const ScanProgress& onProgress) {
  ScriptRun r;
  os::Command cmd{.spec = {.program = program,
                           .args = {"-NoProfile", "-NonInteractive", "-Command", scanScript(root)},
                           .output = os::Output::Separate}};
  if (auto st = cmd.start(); !st) {
    r.exit = std::unexpected(st.error());
    return r;
  }
  os::Process& p = *cmd.process;
  {
    std::jthread errReader([&] {
      while (true) {
        auto line = p.err()->readLine();
        if (!line || !*line) break;
        if (auto n = parseScanProgress(**line)) {
          if (onProgress) onProgress(*n);
        } else {
          r.errors += **line + "\n";
        }
      }
    });
    std::jthread outReader([&] {
      if (auto all = p.out()->readAll()) r.out = std::move(*all);
    });
    r.exit = os::exitOrCancelled(p.wait(cancel), cancel);
    // The process is gone; whatever it started and left holding the pipes
    // goes too when the caller gives up. Nothing left to kill is no error.
    if (cancel.done()) (void)p.kill();
  }
  return r;
}

}  // namespace

Result<NTFSRightsInfo> ScanRights(const Cancel& cancel, std::string_view root, const std::string& program,
                                  const ScanProgress& onProgress) {
  OZ_LOG("[NTFS] Starting comprehensive rights scan for: {}", root);
  std::error_code ec;
  auto st = fs::status(core::pathFromUtf8(root), ec);
  if (!fs::exists(st)) return failf("path does not exist: {}", ec ? ec.message() : "no such file or directory");

  ScriptRun run = runScript(cancel, program, root, onProgress);
  if (auto why = cancel.check(); !why) {
    OZ_LOG("[NTFS] Rights scan of {} stopped: {}", root, why.error());
    return std::unexpected(why.error());
  }
  Status ran = ok();
  if (!run.exit) ran = std::unexpected(run.exit.error());
  else if (!run.exit->success()) ran = fail(run.exit->describe());
  if (!ran) {
    if (auto tree = parseScanOutput(run.out, root)) {
      OZ_LOG("[NTFS] PowerShell returned error code but valid JSON, continuing...");
      OZ_LOG("[NTFS] Rights scan completed. Found {} ACLs in root, {} subdirectories", tree->ACLs.size(),
             tree->Children.size());
      return tree;
    }
    OZ_LOG("[NTFS] PowerShell script failed. Error: {}, Output: {}", ran.error(), run.errors + run.out);
    return emptyRightsRecord(root);
  }
  auto tree = parseScanOutput(run.out, root);
  if (!tree) return tree;
  OZ_LOG("[NTFS] Rights scan completed. Found {} ACLs in root, {} subdirectories", tree->ACLs.size(),
         tree->Children.size());
  return tree;
}

}  // namespace ozmir::ntfs
