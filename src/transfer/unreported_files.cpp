/*
 * Decides the fate of files a run left unmentioned by asking the platform first, and the source
 * only about what the platform did not confirm. The outcomes gather in one batch, written to the
 * catalogue at the end, or before the early return when the source cannot be read. The lookup is
 * passed in as a function; the one built here runs rclone's listing and returns sizes by relative
 * path, so both sides must spell that path alike for a file to be recognised.
 */
#include "transfer/unreported_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/runner.h"
#include "sources/lsjson_stream.h"
#include "sources/remote_records.h"
#include "status/service.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {

namespace {

// Past this many names one listing of the whole target costs less than a
// look-up per name.
constexpr size_t kLookUpAtMost = 2000;
// rclone's exit status for a folder that does not exist.
constexpr int kDirectoryNotFound = 3;

// The name list lives in the data folder (it names the user's files, and is
// readable by this user only) for the time of one run.
class NameList {
public:
  // Runs on early returns too, and ignores a failed removal, as a destructor has no one to report
  // it to.
  ~NameList() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  Status write(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    // Set before the file is opened, so that the destructor also removes a list that was only
    // partly written.
    path_ = dir / fmt::format("lookup-{:016x}.txt", std::random_device{}() * 0x9E3779B97F4A7C15ull);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (const auto& n : names) out << n << '\n';
    // Closing flushes what is buffered, so a full disk shows in the test below; a list cut short
    // would make files look absent.
    out.close();
    if (!out) return failf("cannot write the list of names to look up in {}", quote(core::pathToUtf8(path_)));
    return {};
  }
  std::string path() const { return core::pathToUtf8(path_); }

private:
  std::filesystem::path path_;
};

bool holdsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Cuts by length without comparing: the path must be the folder itself or lie below it. "Share"
// and "Share/Docs" give "Docs".
std::string relativeTo(const std::string& folder, const std::string& path) {
  if (folder.empty()) return path == "." ? "" : path;
  if (path == folder) return "";
  return path.substr(folder.size() + 1);
}

}  // namespace

Result<UnreportedOutcome> settleUnreportedFiles(status::Service& svc, const Cancel& cancel, int64_t providerID,
                                                const FolderPlaces& places, const FileLookup& lookUp,
                                                const std::unordered_set<std::string>& keep, bool destinationRead) {
  struct Unreported {
    std::string folder, name, relative;
    std::optional<int64_t> size;
  };
  std::vector<Unreported> files;
  for (auto& f : OZ_TRY(svc.GetSeenFilesUnder(cancel, providerID, places.folder, true))) {
    std::string folder = toSlash(f.folder);
    std::string full = folder.empty() || folder == "." ? f.name : folder + "/" + f.name;
    if (keep.contains(full)) continue;
    // With "Share" as the settled folder, a.txt in "Share/Docs" becomes "Docs/a.txt", and one
    // directly in "Share" becomes "a.txt".
    std::string rel = relativeTo(places.folder, folder == "." ? "" : folder);
    rel = rel.empty() ? f.name : rel + "/" + f.name;
    files.push_back({std::move(f.folder), std::move(f.name), std::move(rel), f.size});
  }
  UnreportedOutcome out;
  if (files.empty()) return out;

  auto names = [](const std::vector<Unreported>& of) {
    std::vector<std::string> v;
    v.reserve(of.size());
    for (const auto& f : of) v.push_back(f.relative);
    return v;
  };
  FoundFiles onPlatform;
  // When this is skipped the map stays empty, so the files all go on to the source check and none
  // counts as found.
  if (!destinationRead) onPlatform = OZ_TRY(lookUp(Side::Destination, places.destination, names(files)));
  status::TransferStatusBatch batch;
  std::vector<Unreported> missing;
  for (auto& f : files) {
    auto it = onPlatform.find(f.relative);
    // A size the source could not tell (a cloud document exported on the
    // way) is no reason to doubt what the platform holds.
    bool same = it != onPlatform.end() && (!f.size || *f.size < 0 || it->second == *f.size);
    if (same) batch.CopiedFiles.push_back({.FolderRemote = f.folder, .Name = f.name, .Size = -1});
    else missing.push_back(std::move(f));
  }
  out.found = static_cast<int64_t>(batch.CopiedFiles.size());
  if (!missing.empty()) {
    auto inSource = lookUp(Side::Source, places.source, names(missing));
    if (!inSource) {
      // The copies already confirmed are recorded before the error goes back. The missing files
      // keep their state, since an unread source proves nothing about them.
      OZ_CHECK(applyInSlices(svc, providerID, batch));
      return wrapErr("cannot tell whether the source still holds " + std::to_string(missing.size()) + " file(s)",
                     inSource.error());
    }
    for (const auto& f : missing) {
      if (inSource->contains(f.relative)) {
        out.left++;
        continue;
      }
      std::string folder = toSlash(f.folder);
      batch.FailedFiles.push_back({.RemoteID = folder.empty() || folder == "." ? f.name : folder + "/" + f.name,
                                   .ErrorMessage = std::string(kNoLongerInSource)});
    }
    out.gone = static_cast<int64_t>(batch.FailedFiles.size());
  }
  OZ_CHECK(applyInSlices(svc, providerID, batch));
  return out;
}

std::string describe(const UnreportedOutcome& o) {
  if (o.found + o.gone + o.left == 0) return {};
  return fmt::format("of the files rclone did not mention, {} are on the platform, {} are no longer in the source, "
                     "{} are neither and stay for a resume",
                     o.found, o.gone, o.left);
}

// The returned function holds the runner by reference, so the runner must outlive it; the data
// folder is copied.
FileLookup rcloneFileLookup(rclone::Runner& runner, const Cancel& cancel, const std::filesystem::path& dataDir) {
  return [&runner, cancel, dataDir](Side side, const std::string& target,
                       const std::vector<std::string>& relative) -> Result<FoundFiles> {
    FoundFiles found;
    if (relative.empty()) return found;
    if (side == Side::Source) {
      // Looked up one by one, the names of a folder that is away would all
      // read as removed.
      std::vector<std::string> stat{"lsjson", "--stat"};
      rclone::appendOperands(stat, {target});
      auto root = runner.capture(cancel, stat);
      if (auto st = root.asStatus(); !st)
        return failf("the source folder {} cannot be read: {}\n{}", quote(target), st.error(), root.err);
    }
    std::vector<std::string> args{"lsjson", "--recursive", "--files-only"};
    // Declared outside the branch below, so that the list file exists until rclone has finished
    // with it.
    NameList list;
    // 2000 names still go as a list, 2001 have the whole target listed. The result then also holds
    // files nobody asked for, which does no harm to a caller that looks up its own names.
    bool whole = relative.size() > kLookUpAtMost || std::any_of(relative.begin(), relative.end(), holdsLineBreak);
    if (!whole) {
      OZ_CHECK(list.write(dataDir, relative));
      // --no-traverse: each name is asked for, the folders are not listed.
      args.insert(args.end(), {"--files-from-raw", list.path(), "--no-traverse"});
    } else {
      args.push_back("--fast-list");
    }
    rclone::appendOperands(args, {target});
    auto run = runner.capture(cancel, args);
    // For the destination this is an answer, no files; for the source the same exit status falls
    // through to the error below.
    if (side == Side::Destination && run.status && run.exit.code == kDirectoryNotFound) return found;
    if (auto st = run.asStatus(); !st) return failf("reading {} failed: {}\n{}", quote(target), st.error(), run.err);
    auto items = sources::parseLsjsonArray(run.out);
    if (!items) return wrapErr("the listing of " + quote(target) + " could not be read", items.error());
    for (const auto& item : *items) {
      auto e = sources::decodeListedEntry(item);
      // One unreadable entry fails the whole lookup: left out, its file would read as absent and
      // could be recorded as gone.
      if (!e) return wrapErr("the listing of " + quote(target) + " could not be read", e.error());
      if (!e->IsDir) found.emplace(toSlash(e->Path), e->Size);
    }
    OZ_LOG("[transfer] looked up {} name(s) in {}: {} found", relative.size(), quote(target), found.size());
    return found;
  };
}

}  // namespace ozmir::transfer
