/*
 * Lists the top level of a destination and turns the outcome into yes or no: a missing directory
 * or blank output means yes, any other failed listing means no.
 */
#include "rclone/destination_probe.h"

#include "core/logger.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/runner.h"

namespace ozmir::rclone {

namespace {
constexpr int kDirNotFound = 3;  // rclone's exit status for a missing directory
}

bool checkDestinationEmpty(Runner& runner, const Cancel& cancel, const std::string& dest,
                           std::chrono::milliseconds limit) {
  std::vector<std::string> args{"lsf", "--max-depth", "1"};
  appendOperands(args, {dest});
  auto run = runner.capture(cancel.withTimeout(limit), args);
  // Tested ahead of asStatus, so that a missing directory counts as an empty destination and not
  // as a failed listing, which would answer no.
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
