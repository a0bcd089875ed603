#pragma once
// ScanRights: one run of the scan script for one chosen folder, its output
// read into the rights tree.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "ntfs/rights_tree.h"

namespace ozmir::ntfs {

// The program that runs the script: `powershell`, found on PATH.
inline constexpr const char* kPowershell = "powershell";

// Told the folders below the root read so far, as the script reports them;
// called on a reader thread while the script runs.
using ScanProgress = std::function<void(int64_t)>;

// Fails with "path does not exist: ..." for a root that cannot be examined
// and with "failed to parse NTFS rights data: ..." for output that cannot be
// read. A run that failed without usable output gives the empty record (the
// root is then copied with no rules), as the script's own failures do. When
// `cancel` fires the script's process ends at once and the scan fails with
// ErrorKind::Cancelled: a tree read in part would pass for the whole rights.
Result<NTFSRightsInfo> ScanRights(const Cancel& cancel, std::string_view root,
                                  const std::string& program = kPowershell, const ScanProgress& onProgress = {});

}  // namespace ozmir::ntfs
