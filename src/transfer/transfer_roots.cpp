/*
 * Brings paths to one slash form before comparing or cutting them, so that a kept root and its
 * destination name follow from the same text.
 */
#include "transfer/transfer_roots.h"

#include <algorithm>
#include <unordered_set>

#include "core/path_text.h"

namespace ozmir::transfer {

std::vector<std::string> normalizeTransferRoots(const std::vector<std::string>& roots) {
  std::vector<std::string> unique;
  std::unordered_set<std::string> met;
  for (const auto& r : roots) {
    std::string n = trimSlashes(toSlash(r));
    if (met.insert(n).second) unique.push_back(std::move(n));
  }
  if (unique.size() < 2) return unique;
  std::sort(unique.begin(), unique.end());
  // The empty string sorts before any other, so a look at the front is enough; a lone empty root
  // has already returned above as the same list.
  if (unique.front().empty()) return {""};
  std::vector<std::string> kept;
  for (auto& r : unique) {
    if (!kept.empty() && (r == kept.back() || r.starts_with(kept.back() + "/"))) continue;
    kept.push_back(std::move(r));
  }
  return kept;
}

std::string transferDestName(std::string_view path) {
  std::string p = trimSlashes(toSlash(path));
  if (p.empty()) return "";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace ozmir::transfer
