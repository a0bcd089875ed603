// Before a copy: is the destination missing or empty? Then rclone need not
// check what is already there (--no-check-dest), which saves a listing of
// the whole destination.
#include "core/logger.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

namespace {
constexpr int kDirNotFound = 3;  // rclone's exit status for a missing directory
}

bool Rclone::checkDestinationEmpty(const Cancel& cancel, const std::string& dest) {
  std::vector<std::string> args{"lsf", "--max-depth", "1"};
  appendOperands(args, {dest});
  auto run = runner_.capture(cancel.withTimeout(destinationProbeLimit), args);
  if (run.status && run.exit.code == kDirNotFound) {
    OZ_LOG("[no-check-dest] {} \u2192 not found, using --no-check-dest", dest);
    return true;
  }
  if (auto st = run.asStatus(); !st) {
    OZ_LOG("[no-check-dest] lsf {} failed ({}) \u2014 skipping --no-check-dest", dest, st.error());
    return false;
  }
  if (trimSpace(run.out).empty()) {
    OZ_LOG("[no-check-dest] {} \u2192 empty, using --no-check-dest", dest);
    return true;
  }
  OZ_LOG("[no-check-dest] {} \u2192 has content, standard check", dest);
  return false;
}

}  // namespace ozmir::rclone
