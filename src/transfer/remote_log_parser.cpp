/*
 * Turns one output line of a copy run into events, then applies those events to the run's state. A
 * decoded JSON record goes to jsonRecord alone, while any other line is offered to both plain-text
 * readers. Both routes put the source root in front of the paths they report, so that the tracker
 * sees full catalogue paths. The tracker asks its file outcomes whether a file report counts and
 * its folder set whether a folder is new, and passes on to the sink only what gets through; folder
 * failures and rate limits go straight there.
 */
#include "transfer/remote_log_parser.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/path_text.h"
#include "core/text.h"

namespace ozmir::transfer {

namespace {
using Kind = RemoteLogEvent::Kind;

// An empty root leaves the path relative instead of giving it a leading slash.
std::string joinRoot(const std::string& root, std::string_view p) {
  return root.empty() ? std::string(p) : root + "/" + std::string(p);
}

// The prefix ends in "/", so the root "Projects/2024" does not cut into "Projects/2024b/x". A path
// without the prefix comes back unchanged.
std::string stripPrefix(std::string_view p, const RemoteSource& src) {
  if (!src.prefix.empty() && p.starts_with(src.prefix)) p.remove_prefix(src.prefix.size());
  return std::string(p);
}

// ---- plain-text lines ----

void platformItemError(std::string_view line, const RemoteSource& src, std::vector<RemoteLogEvent>& out) {
  if (line.find("ERROR :") == std::string_view::npos || line.find(": [") == std::string_view::npos) return;
  std::string_view after = line.substr(line.find("ERROR :") + 7);
  bool isFile = true;
  std::size_t marker = after.find(": [File]");
  if (marker == std::string_view::npos) {
    marker = after.find(": [Folder]");
    isFile = false;
  }
  if (marker == std::string_view::npos) return;
  std::string item(after.substr(0, marker));
  // Skipping two characters drops ": " but keeps the item tag: " a/b.txt: [File] refused" splits
  // into the item " a/b.txt" and the message "[File] refused".
  std::string message = trimSpace(after.substr(marker + 2));

  static const RE2 invalidName(R"re(invalid name "([^"]*)")re");
  std::string quotedName;
  bool hasQuoted = RE2::PartialMatch(message, invalidName, &quotedName);
  // The name quoted in the message replaces the last part of the logged item, while its folder is
  // kept: "docs/x.txt" with the quoted name " x.txt" becomes "docs/ x.txt".
  if (hasQuoted) {
    std::string t = toSlash(item);
    std::size_t b = t.find_first_not_of(' ');
    t = b == std::string::npos ? "" : t.substr(b);
    t = trimLeadingSlashes(t);
    std::size_t slash = t.rfind('/');
    item = (slash == std::string::npos ? "" : t.substr(0, slash + 1)) + quotedName;
  }
  std::string path = toSlash(item);
  // Leading spaces normally belong to the log's layout and are cut. When the quoted name itself
  // starts with a space they may be part of the name, and cutting them would report another file.
  if (!(hasQuoted && quotedName.starts_with(' '))) {
    std::size_t b = path.find_first_not_of(' ');
    path = b == std::string::npos ? "" : path.substr(b);
  }
  path = trimLeadingSlashes(path);
  if (!src.root.empty()) path = src.root + "/" + path;
  path = dropTrailingSlash(toSlash(path));

  RemoteLogEvent e;
  e.kind = isFile ? Kind::PlatformFileError : Kind::FolderFailed;
  e.path = path;
  e.message = message;
  out.push_back(std::move(e));
}

void plainFolderLine(const LogRecord& r, const RemoteSource& src, std::vector<RemoteLogEvent>& out) {
  if (!r.directoryEvent) return;
  std::string folder;
  // A fullPath value in the message wins over the record's own path, which counts only when the
  // record reports no file outcome.
  if (auto quoted = fullPathValue(r.message, false)) folder = *quoted;
  else if (!r.path.empty() && r.report == FileReport::None) folder = r.path;  // "...: Made directory"
  else return;
  folder = dropTrailingSlash(dropDotSlash(toSlash(folder)));
  // Tested before the join as well as after it, because "." under a root would otherwise turn into
  // "root/." and pass for a folder of its own.
  if (folder.empty() || folder == ".") return;
  folder = dropTrailingSlash(toSlash(joinRoot(src.root, folder)));
  if (folder.empty() || folder == ".") return;
  out.push_back({.kind = Kind::FolderCreated, .path = folder});
}

// ---- JSON records ----

RemoteLogEvent copyEvent(const LogRecord& r, const std::string& path, const RemoteSource& src) {
  // With the root "P", the path "P/a/b.txt" gives the name "b.txt" and the folder "P/a". A file
  // directly in the source gets the folder "P", or "." when there is no root.
  std::string rel = toSlash(stripPrefix(path, src));
  std::size_t slash = rel.rfind('/');
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
  if (parent.empty()) parent = ".";
  std::string folder = parent == "." ? (src.root.empty() ? "." : src.root) : joinRoot(src.root, parent);
  RemoteLogEvent e{.kind = Kind::Copied, .path = remoteFullPath(path, src), .folder = folder, .name = name,
                   .size = r.size};
  // A file lying directly in the root asks for no folder record; one further down does, and the
  // walk over its ancestors then covers the root too.
  if (!folder.empty() && folder != "." && folder != src.root) e.recordFolder = folder;
  return e;
}

RemoteLogEvent failure(const std::string& fullPath, const std::string& msg, std::string log) {
  return {.kind = Kind::FileFailure, .path = toSlash(fullPath), .message = msg, .log = std::move(log)};
}

// Gives the folder relative to the source, or nothing when the record names none. An object that
// starts with the source prefix is preferred to the message; for a platform root object only the
// message's fullPath can name the folder.
std::optional<std::string> directoryOf(const LogRecord& r, const RemoteSource& src) {
  bool platformRoot = r.object.starts_with("Arvello root ");
  bool hasFullPath = containsText(r.message, "fullPath=");
  if (platformRoot && !hasFullPath) return std::nullopt;
  if (!r.object.empty() && !platformRoot && !src.prefix.empty() && r.object.starts_with(src.prefix))
    return r.object.substr(src.prefix.size());
  if (!hasFullPath) return std::nullopt;
  auto value = fullPathValue(r.message, true);
  if (!value) return std::nullopt;
  return dropDotSlash(*value);
}

void jsonRecord(const LogRecord& r, const RemoteSource& src, std::vector<RemoteLogEvent>& out) {
  // Must come before the debug filter below, which would otherwise swallow rate limits seen in
  // debug records.
  if (r.rateLimited) out.push_back({.kind = Kind::RateLimit});
  if ((r.level == "debug" && !r.directoryEvent) || r.stats) return;

  const std::string& path = r.path;
  const std::string& msg = r.message;
  if (r.report == FileReport::Copied && !path.empty()) {
    out.push_back(copyEvent(r, path, src));
    return;
  }
  const std::string full = path.empty() ? "" : remoteFullPath(path, src);
  // The first matching branch wins, so a record yields at most one event from this chain. The
  // branches on particular texts have to stay above the last one, which takes every remaining
  // error that has a path.
  if (r.report == FileReport::Failed && r.level == "error" && !path.empty()) {
    out.push_back(failure(full, msg, fmt::format("[ERROR] [rclone] Failed to copy: {} - {}", full, msg)));
  } else if (r.level == "error" && containsText(msg, "corrupted on transfer") && !path.empty()) {
    out.push_back(failure(full, msg, fmt::format("[ERROR] [rclone] Corrupted on transfer: {} - {}", full, msg)));
  } else if (r.report == FileReport::Failed && !path.empty()) {
    out.push_back(failure(full, msg, fmt::format("[ERROR] [rclone] Notice failure: {} - {}", full, msg)));
  } else if (r.level == "error" && containsText(msg, "Failed to copy with") && containsText(msg, "errors")) {
    // The kind stays LogOnly: this message sums up a run and names no file, so no status may
    // change.
    out.push_back({.log = fmt::format("[ERROR] [rclone] Transfer failed with errors: {}", msg)});
  } else if ((r.level == "info" || r.level == "debug") && r.directoryEvent) {
    auto folder = directoryOf(r, src);
    if (!folder) return;
    std::string f = dropTrailingSlash(joinRoot(src.root, toSlash(*folder)));
    if (f.empty() || f == ".") return;
    out.push_back({.kind = Kind::FolderCreated, .path = f});
  } else if (r.level == "error" && (containsText(msg, "Failed to create directory") || containsText(msg, "mkdir failed"))) {
    std::string f = dropTrailingSlash(joinRoot(src.root, toSlash(stripPrefix(r.object, src))));
    out.push_back({.kind = Kind::FolderFailed, .path = f, .message = msg,
                   .log = fmt::format("[ERROR] [rclone] Marking folder as failed: {} - {}", f, msg)});
  } else if (r.level == "error" && r.object.starts_with("Arvello root ") && containsText(msg, "[Folder]")) {
    // The destination's own folder, which carries the chosen folder's name:
    // its refusal is the chosen folder's, and every file below it fails
    // with it.
    if (src.root.empty()) return;
    out.push_back({.kind = Kind::FolderFailed, .path = src.root, .message = msg,
                   .log = fmt::format("[ERROR] [rclone] Folder error: {} - {}", src.root, msg)});
  } else if (r.level == "error" && !path.empty()) {
    std::string p = joinRoot(src.root, stripPrefix(path, src));
    // The "[Folder]" tag in the message is all that separates a folder's failure from a file's
    // here.
    if (!containsText(msg, "[Folder]")) {
      out.push_back(failure(p, msg, fmt::format("[ERROR] [rclone] Error: {} - {}", p, msg)));
    } else {
      out.push_back({.kind = Kind::FolderFailed, .path = p, .message = msg,
                     .log = fmt::format("[ERROR] [rclone] Folder error: {} - {}", p, msg)});
    }
  }
}
}  // namespace

RemoteSource remoteSourceOf(std::string_view source) {
  // Only the first colon separates the remote from its path, so "gdrive:a:b" has the root "a:b".
  std::size_t colon = source.find(':');
  if (colon == std::string_view::npos) return {};
  RemoteSource src;
  src.root = trimSlashes(source.substr(colon + 1));
  src.prefix = src.root + "/";
  return src;
}

// Removing the prefix before adding the root makes both logged forms meet: under the root "P",
// "a/b" and "P/a/b" both give "P/a/b". The tracker relies on one spelling per file.
std::string remoteFullPath(std::string_view logPath, const RemoteSource& src) {
  std::string rel = toSlash(stripPrefix(logPath, src));
  return cleanPath(src.root.empty() ? rel : src.root + "/" + rel);
}

std::vector<RemoteLogEvent> parseRemoteLogLine(std::string_view line, const RemoteSource& src) {
  std::vector<RemoteLogEvent> out;
  const LogRecord record = decodeLogLine(line);
  if (record.json) {
    jsonRecord(record, src, out);
    return out;
  }
  platformItemError(line, src, out);
  plainFolderLine(record, src, out);
  return out;
}

// ---- tracker ----

void RemoteRunTracker::apply(const RemoteLogEvent& e) {
  switch (e.kind) {
    case Kind::RateLimit:
      sink_.rateLimited();
      break;
    case Kind::Copied:
      // When the outcomes turn the report down, neither the sink nor the folder record hears of
      // it, so a file is not counted again.
      if (!files_.copied(e.path)) return;
      sink_.fileCopied(e.folder, e.name, e.size, e.path);
      if (!e.recordFolder.empty()) recordFolderWithAncestors(e.recordFolder);
      break;
    case Kind::FileFailure:
      // A failure that is not final leaves the file unsent until a later
      // report or the caller's settling.
      if (std::string path = toSlash(e.path); files_.failed(path, e.message, FailureRule::Tolerant))
        sink_.fileFailed(path, e.message);
      break;
    case Kind::PlatformFileError:
      if (files_.failed(e.path, e.message, FailureRule::Refusal)) sink_.fileFailed(e.path, e.message);
      break;
    case Kind::FolderCreated:
      recordFolderWithAncestors(e.path);
      break;
    case Kind::FolderFailed:
      // Folder failures are not filtered for repeats: each such event reaches the sink.
      sink_.folderFailed(e.path, e.message);
      break;
    case Kind::LogOnly:
      break;
  }
}

int RemoteRunTracker::failUnsettled() {
  auto failed = files_.failPending();
  for (const auto& [path, text] : failed) sink_.fileFailed(path, text);
  return static_cast<int>(failed.size());
}

std::vector<std::string> RemoteRunTracker::unsettledFiles() const { return files_.pending(); }

FileState RemoteRunTracker::stateOf(const std::string& fullPath) const { return files_.stateOf(fullPath); }

void RemoteRunTracker::recordFolderWithAncestors(const std::string& path) {
  std::string p = toSlash(path);
  // Walks upwards, deepest first: "a/b/c" records "a/b/c", "a/b" and "a". It does not stop at a
  // known folder; the set filters out repeats.
  while (!p.empty() && p != ".") {
    recordCreatedFolder(p);
    std::size_t slash = p.rfind('/');
    p = slash == std::string::npos ? "" : p.substr(0, slash);
  }
}

void RemoteRunTracker::recordCreatedFolder(std::string path) {
  path = dropTrailingSlash(toSlash(path));
  // The insertion doubles as the test for a new folder, so the sink hears of each path once per
  // tracker.
  if (path.empty() || path == "." || !createdFolders_.insert(path).second) return;
  sink_.folderCreated(path);
}

}  // namespace ozmir::transfer
