/*
 * Pairs each chosen cloud folder with its platform copy and sums the comparisons into one result.
 */
#include "imports/verification.h"

namespace ozmir::imports {

std::vector<CheckPair> verificationPairs(std::string_view remote, const std::vector<std::string>& roots,
                                         std::string_view platformRemote) {
  std::vector<std::string> chosen = roots;
  // An empty root leaves path and last empty, so the pair becomes "remote:" and "platform:", the
  // two tops.
  if (chosen.empty()) chosen.push_back("");
  std::vector<CheckPair> pairs;
  for (const auto& root : chosen) {
    std::string path, last;
    size_t start = 0;
    while (start <= root.size()) {
      size_t end = root.find('/', start);
      if (end == std::string::npos) end = root.size();
      // Skipping empty parts absorbs leading, doubled and trailing slashes: "/Docs//2024/" gives
      // the path "Docs/2024" and the last name "2024".
      if (end > start) {
        last = root.substr(start, end - start);
        path += (path.empty() ? "" : "/") + last;
      }
      start = end + 1;
    }
    pairs.push_back({std::string(remote) + ":" + path, std::string(platformRemote) + ":" + last});
  }
  return pairs;
}

void addCheck(Verification& total, const transfer::VerifyStats& one) {
  total.Checked += one.Checked;
  total.DifferenceCount += one.Mismatch + one.Missing;
  // The cap holds over all folders together, while DifferenceCount above goes on counting past it.
  for (const auto& d : one.Differences)
    if (total.Differences.size() < Verification::kShown) total.Differences.push_back({d.Path, d.Reason});
  if (!one.Error.empty() && total.Error.empty()) total.Error = one.Error;
}

}  // namespace ozmir::imports
