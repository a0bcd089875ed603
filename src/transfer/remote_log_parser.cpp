#include "transfer/remote_log_parser.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/path_text.h"
#include "core/providers.h"
#include "core/text.h"

namespace ozmir::transfer {

namespace {
using Kind = RemoteLogEvent::Kind;

std::string trimChar(std::string_view s, char c) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == c) ++b;
  while (e > b && s[e - 1] == c) --e;
  return std::string(s.substr(b, e - b));
}

std::string dropOneTrailingSlash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string joinRoot(const std::string& root, std::string_view p) {
  return root.empty() ? std::string(p) : root + "/" + std::string(p);
}

std::string stripPrefix(std::string_view p, const RemoteSource& src) {
  if (!src.prefix.empty() && p.starts_with(src.prefix)) p.remove_prefix(src.prefix.size());
  return std::string(p);
}

// The text between the quotes that follow "fullPath=", as written: a
// backslash keeps the next character inside the value.
std::optional<std::string> quotedAfterFullPath(std::string_view text, bool unescape) {
  std::size_t at = text.find("fullPath=");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + 9;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
  char q = text[i++];
  std::string raw, plain;
  bool valid = true;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      raw += c;
      raw += text[++i];
      switch (text[i]) {
        case 'n': plain += '\n'; break;
        case 't': plain += '\t'; break;
        case '\\': case '"': case '\'': plain += text[i]; break;
        default: valid = false;
      }
      continue;
    }
    if (c == q) return unescape && valid ? plain : raw;
    raw += c;
    plain += c;
  }
  return std::nullopt;  // no closing quote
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
  std::string message = trimSpace(after.substr(marker + 2));

  static const RE2 invalidName(R"re(invalid name "([^"]*)")re");
  std::string quotedName;
  bool hasQuoted = RE2::PartialMatch(message, invalidName, &quotedName);
  if (hasQuoted) {
    std::string t = toSlash(item);
    std::size_t b = t.find_first_not_of(' ');
    t = b == std::string::npos ? "" : t.substr(b);
    t = t.substr(std::min(t.find_first_not_of('/'), t.size()));
    std::size_t slash = t.rfind('/');
    item = (slash == std::string::npos ? "" : t.substr(0, slash + 1)) + quotedName;
  }
  std::string path = toSlash(item);
  if (!(hasQuoted && quotedName.starts_with(' '))) {
    std::size_t b = path.find_first_not_of(' ');
    path = b == std::string::npos ? "" : path.substr(b);
  }
  path = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  if (!src.root.empty()) path = src.root + "/" + path;
  path = dropOneTrailingSlash(toSlash(path));

  RemoteLogEvent e;
  e.kind = isFile ? Kind::PlatformFileError : Kind::FolderFailed;
  e.path = path;
  e.message = message;
  out.push_back(std::move(e));
}

void plainFolderLine(std::string_view line, const RemoteSource& src, std::vector<RemoteLogEvent>& out) {
  bool made = line.find("Made directory") != std::string_view::npos;
  if (!made && line.find("ensureFolderID: CREATED folder") == std::string_view::npos &&
      line.find("fullPath=") == std::string_view::npos)
    return;
  std::string folder;
  if (auto quoted = quotedAfterFullPath(line, false)) {
    folder = *quoted;
  } else if (made) {
    std::size_t info = line.find("INFO");
    if (info == std::string_view::npos) return;
    std::size_t colon = line.find(':', info);
    std::size_t end = line.find(": Made directory", colon == std::string_view::npos ? info : colon);
    if (colon == std::string_view::npos || end == std::string_view::npos || end < colon) return;
    folder = trimSpace(line.substr(colon + 1, end - colon - 1));
  } else {
    return;
  }
  folder = toSlash(folder);
  if (folder.starts_with("./")) folder.erase(0, 2);
  folder = dropOneTrailingSlash(folder);
  if (folder.empty() || folder == ".") return;
  folder = dropOneTrailingSlash(toSlash(joinRoot(src.root, folder)));
  if (folder.empty() || folder == ".") return;
  out.push_back({.kind = Kind::FolderCreated, .path = folder});
}

// ---- JSON records ----

struct Record {
  std::string level, msg, object;
  int64_t size = -1;
};

std::optional<Record> decodeRecord(std::string_view line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Record r;
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  r.level = text("level");
  r.msg = text("msg");
  r.object = text("object");
  if (auto it = j.find("size"); it != j.end() && it->is_number_integer()) r.size = it->get<int64_t>();
  return r;
}

bool isDirectoryEvent(std::string_view msg) {
  static constexpr std::array words = {"Creating directory", "mkdir",          "directory",     "folder",
                                       "CreateFolder",       "CREATED folder", "ensureFolderID", "Made directory"};
  for (auto w : words)
    if (msg.find(w) != std::string_view::npos) return true;
  return msg.find("empty") != std::string_view::npos && msg.find("dir") != std::string_view::npos;
}

std::string recordPath(const Record& r) {
  if (!trimSpace(r.object).empty()) return r.object;
  static const RE2 done(R"((?i)^(.+):\s*(Copied|Transferred|Skipped))");
  static const RE2 failed(R"((?i)^(.+):\s*Failed to copy:)");
  std::string msg = trimSpace(r.msg), group;
  if (RE2::PartialMatch(msg, done, &group) || RE2::PartialMatch(msg, failed, &group)) return trimSpace(group);
  return "";
}

bool isCopyRecord(const Record& r) {
  std::string level = toLowerAscii(r.level);
  if (level != "info" && level != "notice") return false;
  const std::string& m = r.msg;
  return m.starts_with("Copied") || containsText(m, "Transferred") || m.starts_with("Skipped") ||
         containsText(m, "uploaded") || containsText(m, "done") || containsText(m, "successfully") ||
         containsText(m, "completed");
}

RemoteLogEvent copyEvent(const Record& r, const std::string& path, const RemoteSource& src) {
  std::string rel = toSlash(stripPrefix(path, src));
  std::size_t slash = rel.rfind('/');
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
  if (parent.empty()) parent = ".";
  std::string folder = parent == "." ? (src.root.empty() ? "." : src.root) : joinRoot(src.root, parent);
  RemoteLogEvent e{.kind = Kind::Copied, .path = remoteFullPath(path, src), .folder = folder, .name = name,
                   .size = r.size};
  if (!folder.empty() && folder != "." && folder != src.root) e.recordFolder = folder;
  return e;
}

RemoteLogEvent failure(const std::string& fullPath, const std::string& msg, std::string log) {
  return {.kind = Kind::FileFailure, .path = toSlash(fullPath), .message = msg, .log = std::move(log)};
}

std::optional<std::string> directoryOf(const Record& r, const RemoteSource& src) {
  bool platformRoot = r.object.starts_with("Arvello root ");
  bool hasFullPath = containsText(r.msg, "fullPath=");
  if (platformRoot && !hasFullPath) return std::nullopt;
  if (!r.object.empty() && !platformRoot && !src.prefix.empty() && r.object.starts_with(src.prefix))
    return r.object.substr(src.prefix.size());
  if (!hasFullPath) return std::nullopt;
  auto value = quotedAfterFullPath(r.msg, true);
  if (!value) return std::nullopt;
  std::string f = *value;
  if (f.starts_with("./")) f.erase(0, 2);
  return f;
}

void jsonRecord(const Record& r, const RemoteSource& src, std::vector<RemoteLogEvent>& out) {
  if (toLowerAscii(r.level) == "debug" && containsText(r.msg, "429")) out.push_back({.kind = Kind::RateLimit});
  bool dirEvent = isDirectoryEvent(r.msg);
  if ((r.level == "debug" && !dirEvent) || containsText(r.msg, "stats") || containsText(r.msg, "GiB /")) return;

  std::string path = recordPath(r);
  if (isCopyRecord(r) && !path.empty()) {
    out.push_back(copyEvent(r, path, src));
    return;
  }
  const std::string full = path.empty() ? "" : remoteFullPath(path, src);
  if (r.level == "error" && containsText(r.msg, "Failed to copy") && !path.empty()) {
    out.push_back(failure(full, r.msg, fmt::format("[ERROR] [rclone] Failed to copy: {} - {}", full, r.msg)));
  } else if (r.level == "error" && containsText(r.msg, "corrupted on transfer") && !path.empty()) {
    out.push_back(failure(full, r.msg, fmt::format("[ERROR] [rclone] Corrupted on transfer: {} - {}", full, r.msg)));
  } else if (r.level == "notice" && containsText(r.msg, "Failed to copy") && !path.empty()) {
    out.push_back(failure(full, r.msg, fmt::format("[ERROR] [rclone] Notice failure: {} - {}", full, r.msg)));
  } else if (r.level == "error" && containsText(r.msg, "Failed to copy with") && containsText(r.msg, "errors")) {
    out.push_back({.log = fmt::format("[ERROR] [rclone] Transfer failed with errors: {}", r.msg)});
  } else if ((r.level == "info" || r.level == "debug") && dirEvent) {
    auto folder = directoryOf(r, src);
    if (!folder) return;
    std::string f = dropOneTrailingSlash(joinRoot(src.root, toSlash(*folder)));
    if (f.empty() || f == ".") return;
    out.push_back({.kind = Kind::FolderCreated, .path = f});
  } else if (r.level == "error" &&
             (containsText(r.msg, "Failed to create directory") || containsText(r.msg, "mkdir failed"))) {
    std::string f = dropOneTrailingSlash(joinRoot(src.root, toSlash(stripPrefix(r.object, src))));
    out.push_back({.kind = Kind::FolderFailed, .path = f, .message = r.msg,
                   .log = fmt::format("[ERROR] [rclone] Marking folder as failed: {} - {}", f, r.msg)});
  } else if (r.level == "error" && !path.empty()) {
    std::string p = joinRoot(src.root, stripPrefix(path, src));
    if (!containsText(r.msg, "[Folder]")) {
      out.push_back(failure(p, r.msg, fmt::format("[ERROR] [rclone] Error: {} - {}", p, r.msg)));
    } else {
      out.push_back({.kind = Kind::FolderFailed, .path = p, .message = r.msg,
                     .log = fmt::format("[ERROR] [rclone] Folder error: {} - {}", p, r.msg)});
    }
  }
}
}  // namespace

RemoteSource remoteSourceOf(std::string_view source) {
  std::size_t colon = source.find(':');
  if (colon == std::string_view::npos) return {};
  RemoteSource src;
  src.root = trimChar(source.substr(colon + 1), '/');
  src.prefix = src.root + "/";
  return src;
}

std::string remoteFullPath(std::string_view logPath, const RemoteSource& src) {
  std::string rel = toSlash(stripPrefix(logPath, src));
  return cleanPath(src.root.empty() ? rel : src.root + "/" + rel);
}

std::vector<RemoteLogEvent> parseRemoteLogLine(std::string_view line, const RemoteSource& src) {
  std::vector<RemoteLogEvent> out;
  if (auto record = decodeRecord(line)) {
    jsonRecord(*record, src, out);
    return out;
  }
  platformItemError(line, src, out);
  plainFolderLine(trimSpace(line), src, out);
  return out;
}

bool isNonRetryableTransferError(std::string_view text) {
  static constexpr std::array finals = {"invalid name",          "forbidden character", "exceeds 200 characters",
                                        "leading/trailing space", "filename contains invalid characters",
                                        "http 401",              "http 403",            "http 404",
                                        "http 410",              "http 422"};
  for (auto f : finals)
    if (text.find(f) != std::string_view::npos) return true;
  return RE2::PartialMatch(text, core::retriesExhaustedPattern());
}

// ---- tracker ----

void RemoteRunTracker::apply(const RemoteLogEvent& e) {
  switch (e.kind) {
    case Kind::RateLimit:
      sink_.rateLimited();
      break;
    case Kind::Copied: {
      auto& st = status_[e.path];
      if (st == "copied") return;
      st = "copied";
      sink_.fileCopied(e.folder, e.name, e.size, e.path);
      if (!e.recordFolder.empty()) recordFolderWithAncestors(e.recordFolder);
      break;
    }
    case Kind::FileFailure:
      handleFailure(e.path, e.message);
      break;
    case Kind::PlatformFileError: {
      auto& st = status_[e.path];
      if (st == "failed") return;
      st = "failed";
      sink_.fileFailed(e.path, e.message);
      break;
    }
    case Kind::FolderCreated:
      recordFolderWithAncestors(e.path);
      break;
    case Kind::FolderFailed:
      sink_.folderFailed(e.path, e.message);
      break;
    case Kind::LogOnly:
      break;
  }
}

void RemoteRunTracker::handleFailure(std::string path, const std::string& message) {
  path = toSlash(path);
  bool final = isNonRetryableTransferError(message) || ++attempts_[path] >= 3;
  auto& st = status_[path];
  if (!final) {
    // A later report may still settle it; until then it stays unsent.
    if (st != "copied" && st != "failed") {
      st = "pending";
      lastFailure_[path] = message;
    }
    return;
  }
  if (st == "copied" || st == "failed") return;
  st = "failed";
  sink_.fileFailed(path, message);
}

int RemoteRunTracker::failUnsettled() {
  int n = 0;
  for (auto& [path, st] : status_) {
    if (st != "pending") continue;
    st = "failed";
    sink_.fileFailed(path, lastFailure_[path]);
    ++n;
  }
  return n;
}

std::vector<std::string> RemoteRunTracker::unsettledFiles() const {
  std::vector<std::string> out;
  for (const auto& [path, st] : status_)
    if (st == "pending") out.push_back(path);
  return out;
}

std::string RemoteRunTracker::statusOf(const std::string& fullPath) const {
  auto it = status_.find(fullPath);
  return it == status_.end() ? "" : it->second;
}

void RemoteRunTracker::recordFolderWithAncestors(const std::string& path) {
  std::string p = toSlash(path);
  while (!p.empty() && p != ".") {
    recordCreatedFolder(p);
    std::size_t slash = p.rfind('/');
    p = slash == std::string::npos ? "" : p.substr(0, slash);
  }
}

void RemoteRunTracker::recordCreatedFolder(std::string path) {
  path = dropOneTrailingSlash(toSlash(path));
  if (path.empty() || path == "." || !createdFolders_.insert(path).second) return;
  sink_.folderCreated(path);
}

}  // namespace ozmir::transfer
