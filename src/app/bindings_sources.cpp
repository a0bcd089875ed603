// The cloud-source methods of Rclone as the front-end calls them: the
// provider table and connections, browsing and counting, cataloguing, and
// the cloud import with its name check.
#include <nlohmann/json.hpp>

#include "app/backend.h"
#include "app/bindings.h"
#include "sources/connect_result.h"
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

void bindSources(bridge::Registry& r, Backend& b, CancelSource cancel) {
  rclone::Rclone& rc = b.rclone;
  sources::Cataloguer& cat = b.sources;
  transfer::Importer& im = b.importer;
  r.bind("Rclone", "ExternalProviders", [&rc]() { return rc.ExternalProviders(); });
  r.bind("Rclone", "ListExternalProviders", [&rc]() { return rc.ListExternalProviders(); });
  r.bind("Rclone", "ExternalProviderMap", [&rc]() { return rc.ExternalProviderMap(); });
  r.bind("Rclone", "GetProviderBackendName", [&rc](std::string name) { return rc.GetProviderBackendName(name); });
  r.bind("Rclone", "ConnectExternalProvider", [&rc](std::string kind) { return rc.ConnectExternalProvider(kind); });
  r.bind("Rclone", "ConnectAndIndex", [&cat, cancel](std::string name) { return cat.ConnectAndIndex(cancel(), name); });

  r.bind("Rclone", "ListRemoteFolderShallow",
         [&cat, cancel](std::string remote, std::string path) {
           return listOrNull(cat.ListRemoteFolderShallow(cancel(), remote, path));
         });
  r.bind("Rclone", "ListRemoteFolder",
         [&cat, cancel](std::string remote, std::string path) {
           return listOrNull(cat.ListRemoteFolder(cancel(), remote, path));
         });
  r.bind("Rclone", "ListRemoteFiles",
         [&cat, cancel](std::string remote, std::string path) {
           return listOrNull(cat.ListRemoteFiles(cancel(), remote, path));
         });
  r.bind("Rclone", "SetSourceRoots", [&cat, cancel](std::string remote, Strings roots) {
    return cat.SetSourceRoots(cancel(), remote, roots);
  });
  r.bind("Rclone", "GetSourceCount", [&cat]() { return cat.GetSourceCount(); });
  r.bind("Rclone", "GetSourceFolderCount", [&cat]() { return cat.GetSourceFolderCount(); });
  r.bind("Rclone", "SetSourceCount", [&cat](int64_t n) { cat.SetSourceCount(n); });
  r.bind("Rclone", "ResetSourceCount", [&cat]() { cat.ResetSourceCount(); });
  r.bind("Rclone", "IndexChosenFolders", [&cat, cancel](Strings paths) { return cat.IndexChosenFolders(cancel(), paths); });

  r.bind("Rclone", "CopyBetweenRemotes", [&im, cancel](int64_t id, std::string source, std::string dest) {
    return im.CopyBetweenRemotes(cancel(), id, source, dest);
  });
  r.bind("Rclone", "CopyFoldersConcurrently", [&im, cancel](std::string source, Strings roots, std::string dest, int n) {
    return im.CopyFoldersConcurrently(cancel(), source, roots, dest, n);
  });
  r.bind("Rclone", "DryRunCheckFolders", [&im, cancel](std::string source, Strings roots, std::string dest, int n) {
    return listOrNull(im.DryRunCheckFolders(cancel(), source, roots, dest, n));
  });
}

}  // namespace ozmir::app
