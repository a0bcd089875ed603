// Browsing and counting a connected cloud source with rclone lsjson.
#include "sources/remote_listing.h"

#include <fmt/format.h>

#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"
#include "sources/lsjson_stream.h"
#include "sources/remote_records.h"

namespace ozmir::sources {

Status checkRemoteName(std::string_view remote) {
  bool okName = !remote.empty() && remote.front() != '-';
  for (char c : remote) okName = okName && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  if (!okName) return failf("invalid remote name {}", quote(remote));
  return {};
}

std::string logList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

}  // namespace ozmir::sources

namespace ozmir::rclone {

namespace {
// Runs lsjson on remote:path with `flags`; the decoded entries.
Result<std::vector<sources::ListedEntry>> lsjson(Rclone& rc, const std::string& remote, const std::string& path,
                                                 std::vector<std::string> flags) {
  OZ_CHECK(sources::checkRemoteName(remote));
  const std::string target = remote + ":" + path;
  std::vector<std::string> args{"lsjson"};
  args.insert(args.end(), flags.begin(), flags.end());
  appendOperands(args, {target});
  auto cmd = rc.newCmd(args);
  auto run = os::runToEnd(cmd);
  if (auto st = run.asStatus(); !st)
    return failf("lsjson failed for {}: {}\n{}", quote(target), st.error(), run.out + run.err);
  auto items = sources::parseLsjsonArray(run.out);
  if (!items) return wrapErr("failed to parse JSON", items.error());
  std::vector<sources::ListedEntry> entries;
  for (const auto& item : *items) {
    auto e = sources::decodeListedEntry(item);
    if (!e) return wrapErr("failed to parse JSON", e.error());
    entries.push_back(std::move(*e));
  }
  return entries;
}

RcloneItem itemOf(const sources::ListedEntry& e, std::string path) {
  return RcloneItem{.Name = e.Name, .Path = std::move(path), .Size = e.Size, .IsDir = e.IsDir};
}
}  // namespace

Result<std::vector<RcloneItem>> Rclone::ListRemoteFolderShallow(const std::string& remote, const std::string& path) {
  const std::string folder = trimSlashes(path);
  auto entries = OZ_TRY(lsjson(*this, remote, folder, {"--max-depth", "1", "--dirs-only"}));
  std::vector<RcloneItem> items;
  for (const auto& e : entries)
    if (e.IsDir) items.push_back(itemOf(e, folder.empty() ? e.Path : folder + "/" + e.Path));
  return items;
}

Result<std::vector<RcloneItem>> Rclone::ListRemoteFolder(const std::string& remote, const std::string& path) {
  auto entries = OZ_TRY(lsjson(*this, remote, trimLeadingSlashes(path), {"--fast-list", "--recursive", "--dirs-only"}));
  std::vector<RcloneItem> items;
  for (const auto& e : entries)
    if (e.IsDir) items.push_back(itemOf(e, e.Path));
  return items;
}

Result<std::vector<RcloneItem>> Rclone::ListRemoteFiles(const std::string& remote, const std::string& path) {
  auto entries = OZ_TRY(lsjson(*this, remote, trimLeadingSlashes(path), {"--recursive", "--files-only"}));
  std::vector<RcloneItem> items;
  for (const auto& e : entries)
    if (!e.IsDir) items.push_back(itemOf(e, e.Path));
  return items;
}

Status Rclone::SetSourceRoots(const std::string& remote, const std::vector<std::string>& roots) {
  OZ_CHECK(sources::checkRemoteName(remote));
  {
    std::lock_guard lock(mu);
    currentSourceRemote = remote;
  }
  OZ_LOG("[SetSourceRoots] Setting roots for provider {}: {}", remote, sources::logList(roots));
  int64_t total = 0;
  for (const auto& root : roots) {
    auto files = ListRemoteFiles(remote, root);
    if (!files) {
      OZ_LOG("[SetSourceRoots] Error counting {}: {}", quote(root), files.error());
      return wrapErr(fmt::format("counting {}", quote(root)), files.error());
    }
    OZ_LOG("[SetSourceRoots] Root {} has {} files", quote(root), files->size());
    total += static_cast<int64_t>(files->size());
  }
  {
    std::lock_guard lock(mu);
    sourceCount = total;
    sourceFolderCount = 0;
  }
  OZ_LOG("[SetSourceRoots] Total source count set to: {}", total);
  return {};
}

int64_t Rclone::GetSourceCount() {
  std::lock_guard lock(mu);
  return sourceCount;
}

int64_t Rclone::GetSourceFolderCount() {
  std::lock_guard lock(mu);
  return sourceFolderCount;
}

void Rclone::SetSourceCount(int64_t n) {
  {
    std::lock_guard lock(mu);
    sourceCount = n;
  }
  OZ_LOG("[SetSourceCount] Source count set to: {}", n);
}

void Rclone::ResetSourceCount() {
  {
    std::lock_guard lock(mu);
    sourceCount = 0;
    sourceFolderCount = 0;
  }
  OZ_LOG("[ResetSourceCount] Cleared cached source counts");
}

}  // namespace ozmir::rclone
