// The cloud-source methods of Rclone as the front-end calls them: the
// provider table and connections, browsing and counting, cataloguing, and
// the cloud import with its name check.
#include <nlohmann/json.hpp>

#include "app/bindings.h"
#include "rclone/rclone.h"
#include "sources/connect_result.h"
#include "transfer/check_issue.h"

namespace ozmir::app {

namespace {
using Strings = std::vector<std::string>;

// Lists go to the page as null when empty, as the page expects.
template <typename T>
Result<nlohmann::json> listOrNull(Result<std::vector<T>> r) {
  if (!r) return std::unexpected(r.error());
  if (r->empty()) return nlohmann::json(nullptr);
  return nlohmann::json(*r);
}
}  // namespace

void bindSources(bridge::Registry& r, rclone::Rclone& rc) {
  r.bind("Rclone", "ExternalProviders", [&rc]() { return rc.ExternalProviders(); });
  r.bind("Rclone", "ListExternalProviders", [&rc]() { return rc.ListExternalProviders(); });
  r.bind("Rclone", "ExternalProviderMap", [&rc]() { return rc.ExternalProviderMap(); });
  r.bind("Rclone", "GetProviderBackendName", [&rc](std::string name) { return rc.GetProviderBackendName(name); });
  r.bind("Rclone", "ConnectExternalProvider", [&rc](std::string kind) { return rc.ConnectExternalProvider(kind); });
  r.bind("Rclone", "ConnectAndIndex", [&rc](std::string name) { return rc.ConnectAndIndex(name); });

  r.bind("Rclone", "ListRemoteFolderShallow",
         [&rc](std::string remote, std::string path) { return listOrNull(rc.ListRemoteFolderShallow(remote, path)); });
  r.bind("Rclone", "ListRemoteFolder",
         [&rc](std::string remote, std::string path) { return listOrNull(rc.ListRemoteFolder(remote, path)); });
  r.bind("Rclone", "ListRemoteFiles",
         [&rc](std::string remote, std::string path) { return listOrNull(rc.ListRemoteFiles(remote, path)); });
  r.bind("Rclone", "SetSourceRoots", [&rc](std::string remote, Strings roots) { return rc.SetSourceRoots(remote, roots); });
  r.bind("Rclone", "GetSourceCount", [&rc]() { return rc.GetSourceCount(); });
  r.bind("Rclone", "GetSourceFolderCount", [&rc]() { return rc.GetSourceFolderCount(); });
  r.bind("Rclone", "SetSourceCount", [&rc](int64_t n) { rc.SetSourceCount(n); });
  r.bind("Rclone", "ResetSourceCount", [&rc]() { rc.ResetSourceCount(); });
  r.bind("Rclone", "IndexChosenFolders", [&rc](Strings paths) { return rc.IndexChosenFolders(paths); });

  r.bind("Rclone", "CopyBetweenRemotes", [&rc](int64_t id, std::string source, std::string dest) {
    return rc.CopyBetweenRemotes(Cancel::none(), id, source, dest);
  });
  r.bind("Rclone", "CopyFoldersConcurrently", [&rc](std::string source, Strings roots, std::string dest, int n) {
    return rc.CopyFoldersConcurrently(source, roots, dest, n);
  });
  r.bind("Rclone", "DryRunCheckFolders", [&rc](std::string source, Strings roots, std::string dest, int n) {
    return listOrNull(rc.DryRunCheckFolders(source, roots, dest, n));
  });
}

}  // namespace ozmir::app
