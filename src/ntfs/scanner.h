#pragma once
// ScanRights: one run of the scan script for one chosen folder, its output
// read into the rights tree.
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "ntfs/rights_tree.h"

namespace ozmir::ntfs {

// The program that runs the script: `powershell`, found on PATH.
inline constexpr const char* kPowershell = "powershell";

// Fails with "path does not exist: ..." for a root that cannot be examined
// and with "failed to parse NTFS rights data: ..." for output that cannot be
// read. A run that failed without usable output gives the empty record (the
// root is then copied with no rules), as the script's own failures do.
Result<NTFSRightsInfo> ScanRights(const Cancel& cancel, std::string_view root,
                                  const std::string& program = kPowershell);

}  // namespace ozmir::ntfs
