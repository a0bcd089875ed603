#include "app/bindings.h"
#include "status/service.h"

namespace ozmir::app {

void bindService(bridge::Registry& r, status::Service& s, CancelSource cancel) {
  using Id = int64_t;
  r.bind("Service", "MarkCopied", [&s, cancel](Id p, std::string folder, std::string name, int64_t size,
                                               std::string md5, std::string sha1) {
    return s.MarkCopied(cancel(), p, folder, name, size, md5, sha1);
  });
  r.bind("Service", "MarkFailed",
         [&s, cancel](Id p, std::string path, std::string msg) { return s.MarkFailed(cancel(), p, path, msg); });
  r.bind("Service", "MarkFolderCreated",
         [&s, cancel](Id p, std::string path) { return s.MarkFolderCreated(cancel(), p, path); });
  r.bind("Service", "MarkFolderFailed", [&s, cancel](Id p, std::string path, std::string msg) {
    return s.MarkFolderFailed(cancel(), p, path, msg);
  });
  r.bind("Service", "MarkAllSeenAsCopied", [&s, cancel](Id p) { return s.MarkAllSeenAsCopied(cancel(), p); });
  r.bind("Service", "MarkAllPendingFoldersAsCreated",
         [&s, cancel](Id p) { return s.MarkAllPendingFoldersAsCreated(cancel(), p); });
  r.bind("Service", "CascadeFailedFoldersToFiles",
         [&s, cancel](Id p) { return s.CascadeFailedFoldersToFiles(cancel(), p); });
  r.bind("Service", "CascadeFailedFilesToFolders",
         [&s, cancel](Id p) { return s.CascadeFailedFilesToFolders(cancel(), p); });
  r.bind("Service", "CascadeFailedFoldersToDescendants",
         [&s, cancel](Id p) { return s.CascadeFailedFoldersToDescendants(cancel(), p); });
  r.bind("Service", "ResetTransfer", [&s, cancel](Id p) { return s.ResetTransfer(cancel(), p); });
  r.bind("Service", "WipeCatalogue", [&s, cancel](Id p) { return s.WipeCatalogue(cancel(), p); });
  r.bind("Service", "GetSeenCount", [&s, cancel](Id p) { return s.GetSeenCount(cancel(), p); });
  r.bind("Service", "GetFileCount", [&s, cancel](Id p) { return s.GetFileCount(cancel(), p); });
  r.bind("Service", "GetProcessedFileCount", [&s, cancel](Id p) { return s.GetProcessedFileCount(cancel(), p); });
  r.bind("Service", "GetProcessedFolderCount",
         [&s, cancel](Id p) { return s.GetProcessedFolderCount(cancel(), p); });
  r.bind("Service", "GetTransferStats", [&s, cancel](Id p) { return s.GetTransferStats(cancel(), p); });
  r.bind("Service", "GetFailedFiles", [&s, cancel](Id p) { return s.GetFailedFiles(cancel(), p); });
  r.bind("Service", "GetRootFolders", [&s, cancel](Id p) { return s.GetRootFolders(cancel(), p); });
  r.bind("Service", "GetRemainingFolders", [&s, cancel](Id p) { return s.GetRemainingFolders(cancel(), p); });
}

}  // namespace ozmir::app
