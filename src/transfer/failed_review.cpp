/*
 * Checks a local source's failed files against what the platform lists. VerifyFailedFiles gets a
 * lambda that answers a folder and file name with the size found on the platform. The lambda reads
 * from folder listings, which filesIn fetches on first need and `listed` keeps for the rest of the
 * call. No size is compared here, and a name that is not found yields nullopt.
 */
#include "transfer/failed_review.h"

#include <map>
#include <optional>
#include <unordered_map>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/providers.h"
#include "core/text.h"
#include "rclone/runner.h"
#include "sources/remote_listing.h"
#include "status/service.h"
#include "transfer/destination_tree.h"

namespace ozmir::transfer {

namespace {
using Sizes = std::unordered_map<std::string, int64_t>;

// The files directly in one platform folder; none when it cannot be read.
Sizes filesIn(rclone::Runner& runner, const Cancel& cancel, const std::string& target) {
  Sizes sizes;
  auto entries = listPlatform(runner, cancel, {"--files-only", "--max-depth", "1"}, target);
  if (!entries) {
    // An unreadable folder gives the same empty map as an empty one, so its files count as not
    // found and the review goes on.
    OZ_LOG("[VerifyFailedFiles] {} cannot be read on the platform: {}", quote(target), entries.error());
    return sizes;
  }
  for (const auto& e : *entries)
    if (!e.IsDir) sizes.emplace(e.Name, e.Size);
  return sizes;
}
}  // namespace

Result<int64_t> verifyFailedFilesOnPlatform(rclone::Runner& runner, catalogue::Repo& repo, status::Service& catalogue,
                                            const Cancel& cancel, int64_t providerID, const std::string& dest) {
  OZ_CHECK(sources::checkRemoteName(dest));
  auto provider = OZ_TRY(repo.ProviderByID(cancel, providerID));
  if (provider.Kind != core::kLocalProviderKind) {
    OZ_LOG("[VerifyFailedFiles] {} is a cloud source: its failed files stay as they are", provider.Kind);
    return 0;
  }
  std::map<std::string, Sizes> listed;  // platform folders read so far
  return catalogue.VerifyFailedFiles(
      cancel, providerID, [&](std::string_view folder, std::string_view name) -> std::optional<int64_t> {
        auto at = listed.find(std::string(folder));
        // An empty result is kept too, so an unreadable folder is listed once, not once per failed
        // file. With dest "r" and folder "A/B" the target is "r:A/B/".
        if (at == listed.end())
          at = listed.emplace(std::string(folder), filesIn(runner, cancel, dest + ":" + std::string(folder) + "/")).first;
        auto it = at->second.find(std::string(name));
        if (it == at->second.end()) return std::nullopt;
        return it->second;
      });
}

}  // namespace ozmir::transfer
