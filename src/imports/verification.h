#pragma once
// The comparison of a cloud import with its platform copy: which folders
// are compared, and how their results add up for the window.
#include <string>
#include <string_view>
#include <vector>

#include "imports/state.h"
#include "transfer/verify_copy.h"

namespace ozmir::imports {

struct CheckPair {
  std::string source, platform;  // "remote:path" each
  bool operator==(const CheckPair&) const = default;
};

// Each chosen folder lands on the platform under its last name; the whole
// source (an empty root) is compared with the destination folder itself.
std::vector<CheckPair> verificationPairs(std::string_view remote, const std::vector<std::string>& roots,
                                         std::string_view platformRemote);

// Adds one folder's comparison; the first error is kept, and what a check
// compared before it stopped still counts.
void addCheck(Verification& total, const transfer::VerifyStats& one);

}  // namespace ozmir::imports
