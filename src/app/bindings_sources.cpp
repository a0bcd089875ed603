// The cloud-source methods of Rclone as the front-end calls them: the
// provider table and connections, browsing and counting, cataloguing, and
// the cloud import with its name check.
#include <nlohmann/json.hpp>

#include "app/backend.h"
#include "app/bindings.h"
#include "catalogue/repo.h"
#include "core/providers.h"
#include "sources/connect_result.h"
#include "sources/connectors.h"
#include "sources/external_providers.h"
#include "status/service.h"
#include "transfer/check_issue.h"
#include "transfer/incremental_pass.h"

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
  sources::Cataloguer& cat = b.sources;
  transfer::Importer& im = b.importer;
  // Display name -> kind; a JSON object with the display names in order.
  r.bind("Rclone", "ExternalProviderMap", []() { return core::providerKindByName(); });
  sources::Connectors& con = b.connectors;
  r.bind("Rclone", "ConnectAndIndex", [&cat, &con, cancel](std::string name) -> Result<sources::ConnectResult> {
    auto connected = OZ_TRY(cat.ConnectAndIndex(cancel(), name));
    // What the Google Drive layout written by the connection must tell.
    if (auto kind = sources::providerKind(name); kind && *kind == "gdrive")
      connected.googleDrive = con.lastGoogleDriveLayout();
    return connected;
  });

  r.bind("Rclone", "RefreshGoogleSharedDrives", [&con, cancel]() { return con.RefreshGoogleSharedDrives(cancel()); });
  r.bind("Rclone", "ListGoogleSharedDrives",
         [&con, cancel]() { return listOrNull(con.ListGoogleSharedDrives(cancel())); });
  r.bind("Rclone", "ListSharePointSites", [&con, cancel]() { return listOrNull(con.ListSharePointSites(cancel())); });
  r.bind("Rclone", "ApplySharePointSite", [&con](std::string driveId) { return con.ApplySharePointSite(driveId); });
  r.bind("Rclone", "GetCurrentSharePointDrive",
         [&con, cancel]() { return con.GetCurrentSharePointDrive(cancel()); });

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
  r.bind("Rclone", "SetSourceCount", [&cat](int64_t n) { cat.SetSourceCount(n); });
  r.bind("Rclone", "IndexChosenFolders", [&cat, cancel](Strings paths) { return cat.IndexChosenFolders(cancel(), paths); });

  r.bind("Rclone", "CopyBetweenRemotes", [&im, cancel](int64_t id, std::string source, std::string dest) {
    return im.CopyBetweenRemotes(cancel(), id, source, dest);
  });
  // Recorded as a pass, so that a later incremental pass can say since when
  // it brings the changes.
  r.bind("Rclone", "CopyFoldersConcurrently", [&im, &repo = b.repo, cancel](std::string source, Strings roots,
                                                                           std::string dest, int n) {
    auto provider = repo.ProviderByKind(cancel(), source);
    return transfer::copyAsFirstPass(im, cancel(), provider ? provider->ID : 0,
                                     [&] { return im.CopyFoldersConcurrently(cancel(), source, roots, dest, n); });
  });
  r.bind("Rclone", "VerifyCopy", [&im, cancel](std::string src, std::string dst, bool checksum) {
    return im.VerifyCopy(cancel(), src, dst, checksum);
  });
  r.bind("Rclone", "DryRunCheckFolders", [&im, cancel](std::string source, Strings roots, std::string dest, int n) {
    return listOrNull(im.DryRunCheckFolders(cancel(), source, roots, dest, n));
  });
}

}  // namespace ozmir::app
