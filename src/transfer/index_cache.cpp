// The index databases the platform's rclone backend leaves in the cache
// and temporary folders: listed for the user and deleted on request.
#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "core/time_text.h"
#include "host/host.h"
#include "transfer/catalogue_upkeep.h"
#include "transfer/engine.h"
#include "transfer/catalogue_records.h"

namespace ozmir::transfer {

namespace fs = std::filesystem;

namespace {

// The user's cache folder as UTF-8 ("" when unknown).
std::string userCacheDir() {
#ifdef _WIN32
  // An unset variable gives "", which the listing below takes as no cache folder at all.
  return host::envVar("LOCALAPPDATA").value_or("");
#else
  // A variable that is set but empty counts as unset, so the lookup goes on to HOME: "/home/u"
  // gives "/home/u/.cache".
  if (auto v = host::envVar("XDG_CACHE_HOME"); v && !v->empty()) return *v;
  auto home = host::envVar("HOME");
  return home && !home->empty() ? *home + "/.cache" : "";
#endif
}

// Makes up to six tries with 200 ms between them, so a file that is held for a moment has about
// one second (5 x 200 ms) to be released. Only the error of the last try is returned.
Status removeWithRetry(const fs::path& p) {
  std::error_code ec;
  for (int attempt = 1; attempt <= 6; attempt++) {
    ec.clear();
    // remove() gives false with no error when the file does not exist; a file that is already gone
    // counts as deleted.
    if (fs::remove(p, ec) || !ec) return {};
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (attempt < 6) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return fail(ec.message());
}

}  // namespace

// Looks only at the top level of the two folders. A folder that cannot be read ends its own loop
// and adds nothing more, so the caller gets a shorter list, not an error.
Result<std::vector<IndexDatabase>> CatalogueUpkeep::ListArvelloIndexDatabases() {
  std::vector<std::string> dirs;
  if (auto c = userCacheDir(); !c.empty()) dirs.push_back(c);
  std::error_code ec;
  std::string tmp = core::pathToUtf8(fs::temp_directory_path(ec));
  while (tmp.size() > 1 && (tmp.ends_with('/') || tmp.ends_with('\\'))) tmp.pop_back();
  // The temporary folder may be the cache folder itself; without its trailing separators its text
  // can match, and the folder is not read twice.
  if (!tmp.empty() && (dirs.empty() || dirs[0] != tmp)) dirs.push_back(tmp);

  std::vector<IndexDatabase> out;
  std::set<std::string> met;
  for (const auto& dir : dirs) {
    for (fs::directory_iterator it(core::pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = core::pathToUtf8(it->path().filename());
      std::error_code e2;
      // Both ends of the name must match and folders are left out. The delete below removes
      // whatever is listed here, so a looser test would delete other programs' files.
      if (it->is_directory(e2) || !name.starts_with("rclone-arvello-") || !name.ends_with(".bolt")) continue;
      std::string path = core::pathToUtf8(core::pathFromUtf8(dir) / it->path().filename());
      if (!met.insert(path).second) continue;
      IndexDatabase db{.Path = path, .Name = name};
      // A size or time that cannot be read leaves its field at the default; the database is still
      // listed and can still be deleted.
      auto size = it->file_size(e2);
      if (!e2) db.Size = static_cast<int64_t>(size);
      auto mtime = it->last_write_time(e2);
      if (!e2)
        db.ModTime = formatRfc3339(Time::fromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(mtime))));
      out.push_back(std::move(db));
    }
    ec.clear();
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

// Lists afresh instead of taking paths from the caller. One file that cannot be removed does not
// stop the others: the call still succeeds, and `failed` holds that path with its reason.
Result<IndexCleanupResult> CatalogueUpkeep::DeleteArvelloIndexDatabases() {
  if (engine_.anyTransferActive()) {
    OZ_LOG("[index-cache] delete refused: a transfer is active");
    return fail("a transfer is in progress; stop it before clearing the index cache");
  }
  auto list = ListArvelloIndexDatabases();
  if (!list) {
    OZ_LOG("[index-cache] delete: list error: {}", list.error());
    return std::unexpected(list.error());
  }
  OZ_LOG("[index-cache] delete: {} database(s) to remove", list->size());
  IndexCleanupResult result;
  for (const auto& db : *list) {
    if (auto st = removeWithRetry(core::pathFromUtf8(db.Path)); st) {
      result.deleted.push_back(db.Path);
      OZ_LOG("[index-cache] deleted {}", quote(db.Path));
    } else {
      result.failed.push_back({db.Path, st.error().message()});
      OZ_LOG("[index-cache] failed to delete {}: {}", quote(db.Path), st.error());
    }
  }
  OZ_LOG("[index-cache] delete done: {} deleted, {} failed", result.deleted.size(), result.failed.size());
  return result;
}

}  // namespace ozmir::transfer
