/*
 * Works out what a resume must still send below one folder and writes it as list files for rclone.
 * The unsent files are streamed to the file list first, and the folders that copying them will
 * create are noted on the way. The pending folders are then checked against those, so this order
 * matters. What remains is reduced to its deepest folders and written as filter rules.
 */
#include "transfer/resume_selection.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "status/service.h"

namespace ozmir::transfer {
namespace fs = std::filesystem;

namespace {

bool fitsOnALine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// The part of `path` below `root` ("" for the root itself); both use "/".
std::string below(const std::string& root, const std::string& path) {
  // Expects `path` to be the root or to lie below it; the extra character skipped is the slash, so
  // "P/a" below "P" gives "a".
  if (path.size() <= root.size()) return {};
  return path.substr(root.size() + 1);
}

// `path` and each folder above it, up to and without `root`.
template <typename F>
void forSelfAndAncestors(const std::string& root, std::string path, F&& f) {
  while (path.size() > root.size()) {
    f(path);
    auto slash = path.rfind('/');
    // Ends the walk for a path that does not lie below the root.
    if (slash == std::string::npos || slash < root.size()) break;
    path.resize(slash);
  }
}

}  // namespace

std::string filterPatternOf(std::string_view relative) {
  std::string out = "/";
  for (char c : relative) {
    if (std::string_view("*?[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> deepestFolders(const std::vector<std::string>& folders) {
  std::unordered_set<std::string> above;
  // Collects every ancestor of every folder: "a/b/c" adds "a/b" and "a". A listed folder found
  // among them has another one below it and is left out. The test for a slash above 0 keeps `slash
  // - 1` from wrapping around.
  for (const auto& f : folders)
    for (auto slash = f.rfind('/'); slash != std::string::npos && slash > 0; slash = f.rfind('/', slash - 1))
      above.insert(f.substr(0, slash));
  std::vector<std::string> out;
  for (const auto& f : folders)
    if (!above.contains(f)) out.push_back(f);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<ResumeSelection> writeResumeSelection(status::Service& svc, const Cancel& cancel, int64_t providerID,
                                             const std::string& root, const fs::path& dir, const std::string& tag) {
  ResumeSelection sel;
  const fs::path listPath = dir / (tag + "-files.txt");
  std::ofstream list(listPath, std::ios::binary | std::ios::trunc);
  if (!list) return failf("cannot write the resume's file list {}", quote(core::pathToUtf8(listPath)));

  // Folders that a file copy creates on its way: each unsent file's folder
  // and those above it.
  std::unordered_set<std::string> reached;
  std::string lastFolder;
  bool first = true;
  OZ_CHECK(svc.ForEachSeenFileUnder(cancel, providerID, root, true, [&](const status::Service::SeenFile& f) -> Status {
    std::string folder = trimSlashes(toSlash(f.folder));
    std::string rel = below(root, folder);
    rel = rel.empty() ? f.name : rel + "/" + f.name;
    // Listing goes on after such a name, so the file count still covers everything.
    if (!fitsOnALine(rel)) sel.wholeFolder = true;
    list << rel << '\n';
    ++sel.files;
    // Saves repeated walks when consecutive files share a folder; another order costs time but
    // gives the same set.
    if (first || folder != lastFolder) {
      forSelfAndAncestors(root, folder, [&](const std::string& p) { reached.insert(p); });
      lastFolder = std::move(folder);
      first = false;
    }
    return {};
  }));
  list.close();
  // Checked after closing, since buffered text may fail to reach the disk only then.
  if (!list) return failf("cannot write the resume's file list {}", quote(core::pathToUtf8(listPath)));
  if (sel.files > 0) sel.fileList = listPath;
  else fs::remove(listPath);

  std::vector<std::string> alone;
  for (const auto& raw : OZ_TRY(svc.GetPendingFoldersUnder(cancel, providerID, root))) {
    std::string folder = trimSlashes(toSlash(raw));
    if (folder == root) {
      // Provisional: a folder found later that needs its own creation clears it again.
      if (sel.files == 0) sel.makeRoot = true;
      continue;
    }
    if (reached.contains(folder)) continue;
    if (!fitsOnALine(folder)) sel.wholeFolder = true;
    alone.push_back(below(root, folder));
  }
  auto deepest = deepestFolders(alone);
  // Folders below the root reach it too.
  if (!deepest.empty()) sel.makeRoot = false;
  if (!deepest.empty()) {
    const fs::path rulesPath = dir / (tag + "-folders.txt");
    std::ofstream rules(rulesPath, std::ios::binary | std::ios::trunc);
    if (!rules) return failf("cannot write the resume's folder rules {}", quote(core::pathToUtf8(rulesPath)));
    for (const auto& f : deepest) rules << "+ " << filterPatternOf(f) << "/**\n";
    rules << "- **\n";
    rules.close();
    if (!rules) return failf("cannot write the resume's folder rules {}", quote(core::pathToUtf8(rulesPath)));
    sel.folderRules = rulesPath;
    sel.folders = static_cast<int64_t>(deepest.size());
  }
  return sel;
}

}  // namespace ozmir::transfer
