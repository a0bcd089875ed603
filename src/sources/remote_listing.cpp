// Browsing and counting a connected cloud source with rclone lsjson.
#include "sources/remote_listing.h"

#include <fmt/format.h>

#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "rclone/runner.h"
#include "sources/cataloguer.h"
#include "sources/lsjson_stream.h"
#include "sources/remote_records.h"

namespace ozmir::sources {

// One bad character settles it, since okName can't become true again. "my_drive-2" passes; "",
// "-x" and "a:b" fail, the last because a colon would move the point where the path begins.
Status checkRemoteName(std::string_view remote) {
  bool okName = !remote.empty() && remote.front() != '-';
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes outside ASCII.
  for (char c : remote) okName = okName && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  if (!okName) return failf("invalid remote name {}", quote(remote));
  return {};
}

// Items are joined by one space and not quoted, so a name with a space looks like two. An empty
// list gives "[]".
std::string logList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

}  // namespace ozmir::sources

namespace ozmir::sources {

// Waits for the complete output before decoding, unlike LsjsonStream. The result is all or
// nothing: a failed run, text that is not an array or a single undecodable entry fails the whole
// call.
Result<std::vector<ListedEntry>> listEntries(rclone::Runner& runner, const Cancel& cancel, std::vector<std::string> flags,
                                             const std::string& target) {
  std::vector<std::string> args{"lsjson"};
  args.insert(args.end(), flags.begin(), flags.end());
  rclone::appendOperands(args, {target});
  auto run = runner.capture(cancel, args);
  // Both output streams go into the message, so whatever rclone printed before it failed is kept.
  if (auto st = run.asStatus(); !st)
    return failf("lsjson failed for {}: {}\n{}", quote(target), st.error(), run.out + run.err);
  auto items = parseLsjsonArray(run.out);
  if (!items) return wrapErr("failed to parse the listing of " + quote(target), items.error());
  std::vector<ListedEntry> entries;
  for (const auto& item : *items) {
    auto e = decodeListedEntry(item);
    if (!e) return wrapErr("failed to parse the listing of " + quote(target), e.error());
    entries.push_back(std::move(*e));
  }
  return entries;
}

namespace {
// Runs lsjson on remote:path with `flags`; the decoded entries.
Result<std::vector<ListedEntry>> lsjson(rclone::Runner& runner, const Cancel& cancel, const std::string& remote,
                                        const std::string& path, std::vector<std::string> flags) {
  // Checked before the name is joined into an operand and a process is started.
  OZ_CHECK(rclone::checkRemote(rclone::Side::Source, remote));
  return listEntries(runner, cancel, std::move(flags), remote + ":" + path);
}

// The path is passed separately because callers differ: the shallow listing puts the folder in
// front, the recursive ones keep the entry's own path.
rclone::RcloneItem itemOf(const ListedEntry& e, std::string path) {
  return rclone::RcloneItem{.Name = e.Name, .Path = std::move(path), .Size = e.Size, .IsDir = e.IsDir};
}
}  // namespace

// lsjson gives paths relative to the listed folder, so the folder is put back in front: "2024"
// inside "/Docs/" is returned as "Docs/2024". At the root it stays "2024", without a leading
// slash.
Result<std::vector<rclone::RcloneItem>> Cataloguer::ListRemoteFolderShallow(const Cancel& cancel, const std::string& remote,
                                                                const std::string& path) {
  const std::string folder = trimSlashes(path);
  auto entries = OZ_TRY(lsjson(rc_.runner(), cancel, remote, folder, {"--max-depth", "1", "--dirs-only"}));
  std::vector<rclone::RcloneItem> items;
  for (const auto& e : entries)
    if (e.IsDir) items.push_back(itemOf(e, folder.empty() ? e.Path : folder + "/" + e.Path));
  return items;
}

// Returned paths stay relative to the given path: listing "Docs" gives "2024/May", not
// "Docs/2024/May".
Result<std::vector<rclone::RcloneItem>> Cataloguer::ListRemoteFolder(const Cancel& cancel, const std::string& remote,
                                                         const std::string& path) {
  auto entries = OZ_TRY(lsjson(rc_.runner(), cancel, remote, trimLeadingSlashes(path), {"--fast-list", "--recursive", "--dirs-only"}));
  std::vector<rclone::RcloneItem> items;
  for (const auto& e : entries)
    if (e.IsDir) items.push_back(itemOf(e, e.Path));
  return items;
}

// Files at any depth, with paths relative to the given path as in ListRemoteFolder. SetSourceRoots
// uses only the size of the result.
Result<std::vector<rclone::RcloneItem>> Cataloguer::ListRemoteFiles(const Cancel& cancel, const std::string& remote,
                                                        const std::string& path) {
  auto entries = OZ_TRY(lsjson(rc_.runner(), cancel, remote, trimLeadingSlashes(path), {"--recursive", "--files-only"}));
  std::vector<rclone::RcloneItem> items;
  for (const auto& e : entries)
    if (!e.IsDir) items.push_back(itemOf(e, e.Path));
  return items;
}

// Stores the remote first, then counts the files root by root. The listings run without sourceMu_,
// so readers of the totals don't wait for rclone. If a root fails, the old totals stay, but
// currentRemote_ already names the new remote.
Status Cataloguer::SetSourceRoots(const Cancel& cancel, const std::string& remote, const std::vector<std::string>& roots) {
  OZ_CHECK(rclone::checkRemote(rclone::Side::Source, remote));
  {
    std::lock_guard lock(sourceMu_);
    currentRemote_ = remote;
  }
  OZ_LOG("[SetSourceRoots] Setting roots for provider {}: {}", remote, logList(roots));
  int64_t total = 0;
  for (const auto& root : roots) {
    auto files = ListRemoteFiles(cancel, remote, root);
    if (!files) {
      OZ_LOG("[SetSourceRoots] Error counting {}: {}", quote(root), files.error());
      return wrapErr(fmt::format("counting {}", quote(root)), files.error());
    }
    OZ_LOG("[SetSourceRoots] Root {} has {} files", quote(root), files->size());
    total += static_cast<int64_t>(files->size());
  }
  {
    std::lock_guard lock(sourceMu_);
    // Written once, after the last root: roots with 3 and 4 files give 7. Folders are not counted
    // here, so their total becomes 0.
    totals_ = {total, 0};
  }
  OZ_LOG("[SetSourceRoots] Total source count set to: {}", total);
  return {};
}

std::string Cataloguer::currentRemote() const {
  std::lock_guard lock(sourceMu_);
  return currentRemote_;
}

int64_t Cataloguer::GetSourceCount() const { return sourceTotals().files; }

int64_t Cataloguer::GetSourceFolderCount() const { return sourceTotals().folders; }

// Copies both counts under one lock, so they belong together. Two separate getter calls can
// straddle an update.
SourceTotals Cataloguer::sourceTotals() const {
  std::lock_guard lock(sourceMu_);
  return totals_;
}

// Replaces values and does not compare them with the old ones. Files need a positive number, while
// folders accept 0 and skip negatives: on {10, 2}, the call (0, 5) gives {10, 5} and (4, -1) gives
// {4, 2}.
void Cataloguer::raiseSourceTotals(int64_t files, int64_t folders) {
  std::lock_guard lock(sourceMu_);
  if (files > 0) totals_.files = files;
  if (folders >= 0) totals_.folders = folders;
}

// Sets the file count alone and, unlike raiseSourceTotals, accepts 0. The inner scope frees the
// mutex before logging.
void Cataloguer::SetSourceCount(int64_t n) {
  {
    std::lock_guard lock(sourceMu_);
    totals_.files = n;
  }
  OZ_LOG("[SetSourceCount] Source count set to: {}", n);
}

void Cataloguer::setCurrentRemote(std::string remote) {
  std::lock_guard lock(sourceMu_);
  currentRemote_ = std::move(remote);
}

// Clears the totals only; currentRemote_ keeps its value.
void Cataloguer::ResetSourceCount() {
  {
    std::lock_guard lock(sourceMu_);
    totals_ = {};
  }
  OZ_LOG("[ResetSourceCount] Cleared cached source counts");
}

}  // namespace ozmir::sources
