#include "transfer/local_log_parser.h"

#include <filesystem>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/path_text.h"
#include "core/text.h"

namespace ozmir::transfer {

namespace {

using Kind = LocalLogEvent::Kind;

const RE2& plainCopied() {
  static const RE2 re(R"((?i)\b(?:INFO|NOTICE)\s*:\s*(.+):\s*(?:Copied|Transferred|Skipped))");
  return re;
}
const RE2& plainFailed() {
  static const RE2 re(R"((?i)\b(?:ERROR|NOTICE)\s*:\s*(.+):\s*Failed to copy:)");
  return re;
}
const RE2& msgCopied() {
  static const RE2 re(R"((?i)^(.+):\s*(Copied|Transferred|Skipped))");
  return re;
}
const RE2& msgFailed() {
  static const RE2 re(R"((?i)^(.+):\s*Failed to copy:)");
  return re;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

std::string stripDotSlash(std::string s) {
  if (s.starts_with("./")) s.erase(0, 2);
  return s;
}

std::string stripTrailingSlash(std::string s) {
  if (s.ends_with('/')) s.pop_back();
  return s;
}

// An absolute path below the copied folder becomes relative to it; others
// are kept as logged.
std::string relativeToLocal(std::string_view p, const LocalRunScope& scope) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(std::string(p)).lexically_normal();
  if (!path.is_absolute()) return std::string(p);
  fs::path rel = path.lexically_relative(fs::path(scope.localPath).lexically_normal());
  std::string r = rel.generic_string();
  if (rel.empty() || r.starts_with("..")) return std::string(p);
  return r;
}

// A log path as a path below the copied folder: "/" separators, no "./"
// and no leading "/".
std::string belowLocal(std::string_view p, const LocalRunScope& scope) {
  std::string s = stripDotSlash(toSlash(relativeToLocal(p, scope)));
  if (s.starts_with('/')) s.erase(0, 1);
  return s;
}

std::string join(const std::string& base, const std::string& rel) {
  if (rel.empty() || rel == ".") return base;
  return joinPath(base, rel);
}

bool isDirEvent(std::string_view msg) {
  return containsAny(msg, {"Creating directory", "mkdir", "directory", "folder", "CreateFolder", "CREATED folder",
                           "ensureFolderID", "Made directory"}) ||
         (containsText(msg, "empty") && containsText(msg, "dir"));
}

// A folder named by the destination side (fullPath= of the platform's
// backend) is relative to the platform remote, so it may start with the
// root's own name.
std::string withoutRootName(std::string s, const LocalRunScope& scope) {
  if (scope.resume) return s;
  if (s.starts_with(scope.base + "/")) return s.substr(scope.base.size() + 1);
  if (s == scope.base) return "";
  return s;
}

LocalLogEvent folderEvent(std::string rel, bool json, const LocalRunScope& scope, bool emptyIsBase) {
  LocalLogEvent e{.json = json};
  rel = stripTrailingSlash(stripDotSlash(toSlash(rel)));
  if (rel == "." || (rel.empty() && !emptyIsBase)) return e;
  e.kind = Kind::Folder;
  e.folder = join(scope.base, rel);
  return e;
}

LocalLogEvent parsePlain(std::string_view raw, const LocalRunScope& scope) {
  std::string line = trimSpace(raw);
  std::string path;
  if (RE2::PartialMatch(line, plainCopied(), &path) || RE2::PartialMatch(line, plainFailed(), &path)) {
    bool copied = RE2::PartialMatch(line, plainCopied());
    path = trimSpace(path);
    LocalLogEvent e{.kind = copied ? Kind::Copied : Kind::Failed, .key = toSlash(path)};
    e.mapped = mapLocalLogPath(path, scope);
    if (!copied) e.message = line;
    return e;
  }
  if (containsAny(line, {"Made directory", "ensureFolderID: CREATED folder", "fullPath="})) {
    if (auto v = fullPathValue(line, !scope.resume)) {
      std::string rel = withoutRootName(stripTrailingSlash(stripDotSlash(toSlash(*v))), scope);
      return folderEvent(rel, false, scope, !scope.resume && containsText(line, "CREATED folder"));
    }
    size_t info = line.find("INFO");
    size_t colon = info == std::string::npos ? std::string::npos : line.find(':', info);
    size_t made = line.find(": Made directory");
    if (colon != std::string::npos && made != std::string::npos && made > colon) {
      std::string rel = trimSpace(std::string_view(line).substr(colon + 1, made - colon - 1));
      return folderEvent(belowLocal(rel, scope), false, scope, false);
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> fullPathValue(std::string_view text, bool unquote) {
  size_t at = text.find("fullPath=");
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + 9;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
  char q = text[i];
  std::string raw, value;
  for (size_t j = i + 1; j < text.size(); j++) {
    if (text[j] == '\\' && j + 1 < text.size()) {
      raw += text[j];
      raw += text[j + 1];
      value += text[j + 1];
      j++;
    } else if (text[j] == q) {
      return unquote ? value : raw;
    } else {
      raw += text[j];
      value += text[j];
    }
  }
  return std::nullopt;
}

std::optional<MappedFile> mapLocalLogPath(std::string_view logPath, const LocalRunScope& scope) {
  std::string p = trimSpace(logPath);
  if (p.empty()) return std::nullopt;
  // Paths in rclone's copy records are relative to the copied folder, so a
  // sub-folder that happens to carry the root's name keeps it.
  std::string rel = belowLocal(p, scope);
  if (rel.empty() || rel == ".") return std::nullopt;
  SplitPath split = splitFilePath(rel);
  MappedFile m;
  m.name = split.name;
  m.folder = join(scope.base, split.folder);
  m.full = joinPath(m.folder, m.name);
  return m;
}

LocalLogEvent parseLocalLogLine(std::string_view line, const LocalRunScope& scope) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return parsePlain(line, scope);

  auto text = [&](const char* k) {
    auto it = j.find(k);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string level = text("level"), msg = text("msg"), object = text("object");
  const bool dir = isDirEvent(msg);
  LocalLogEvent e{.json = true};
  if (level == "debug" && !dir) return e.kind = Kind::SkippedDebug, e;
  if (msg.starts_with("[arvello]")) return e.kind = Kind::PlatformNote, e.message = msg, e;
  if (containsAny(msg, {"stats", "GiB /", "MiB /", "KiB /", "Transferred:", "Elapsed time:", "Checks:", "Errors:",
                        "B/s", "ETA "}))
    return e.kind = Kind::SkippedStats, e;

  std::string path = trimSpace(object).empty() ? "" : object;
  if (path.empty()) {
    std::string m = trimSpace(msg), g;
    if (RE2::PartialMatch(m, msgCopied(), &g) || RE2::PartialMatch(m, msgFailed(), &g)) {
      path = trimSpace(g);
      e.msgExtracted = true;
    }
  }

  if ((level == "info" || level == "debug") && dir) {
    if (path.empty() || path.starts_with("Arvello root ")) {
      auto v = fullPathValue(msg, !scope.resume);
      if (!v) return e;
      std::string rel = withoutRootName(stripTrailingSlash(stripDotSlash(toSlash(*v))), scope);
      return folderEvent(rel, true, scope, !scope.resume);
    }
    return folderEvent(belowLocal(path, scope), true, scope, !scope.resume);
  }
  if (path.empty()) return e.kind = Kind::SkippedNoPath, e;

  e.key = toSlash(path);
  e.mapped = mapLocalLogPath(path, scope);
  const std::string lower = toLowerAscii(level);
  if ((lower == "info" || lower == "notice") &&
      (containsText(msg, "Copied") || containsText(msg, "Transferred") || msg.starts_with("Skipped") ||
       containsAny(msg, {"uploaded", "done", "successfully", "completed"}))) {
    e.kind = Kind::Copied;
    auto size = j.find("size");
    if (size != j.end() && size->is_number_integer()) e.size = size->get<int64_t>();
    return e;
  }
  if (level == "error" && (containsText(msg, "Failed to copy") || !trimSpace(object).empty())) {
    e.kind = Kind::Failed;
    e.countsAsJsonFailed = containsText(msg, "Failed to copy");
    e.message = msg;
    return e;
  }
  e.key.clear();
  e.mapped.reset();
  return e;
}

}  // namespace ozmir::transfer
