#include "transfer/local_log_parser.h"

#include "core/path_text.h"
#include "core/text.h"

namespace ozmir::transfer {

namespace {

using Kind = LocalLogEvent::Kind;

// Whether a cleaned "/" path is absolute on either system ("/x", "C:/x",
// "//server/share").
bool isAbsoluteText(std::string_view p) {
  if (p.starts_with('/')) return true;
  return p.size() >= 3 && p[1] == ':' && p[2] == '/' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// An absolute path below the copied folder becomes relative to it; others
// are kept as logged. Text only, so that a Windows path reads the same on
// every system and a name is never re-encoded.
std::string relativeToLocal(std::string_view p, const LocalRunScope& scope) {
  const std::string path = cleanPath(toSlash(p));
  if (!isAbsoluteText(path)) return std::string(p);
  const std::string root = cleanPath(toSlash(scope.localPath));
  if (path == root) return ".";
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  if (!path.starts_with(prefix)) return std::string(p);
  return path.substr(prefix.size());
}

// A log path as a path below the copied folder: "/" separators, no "./"
// and no leading "/".
std::string belowLocal(std::string_view p, const LocalRunScope& scope) {
  return dropLeadingSlash(dropDotSlash(toSlash(relativeToLocal(p, scope))));
}

std::string join(const std::string& base, const std::string& rel) {
  if (rel.empty() || rel == ".") return base;
  return joinPath(base, rel);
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
  rel = dropTrailingSlash(dropDotSlash(toSlash(rel)));
  if (rel == "." || (rel.empty() && !emptyIsBase)) return e;
  e.kind = Kind::Folder;
  e.folder = join(scope.base, rel);
  return e;
}

// A folder named by "fullPath=" in a message.
LocalLogEvent fullPathFolder(std::string_view msg, bool json, const LocalRunScope& scope, bool emptyIsBase) {
  auto v = fullPathValue(msg, !scope.resume);
  if (!v) return {.json = json};
  std::string rel = withoutRootName(dropTrailingSlash(dropDotSlash(toSlash(*v))), scope);
  return folderEvent(rel, json, scope, emptyIsBase);
}

LocalLogEvent parsePlain(const LogRecord& r, const LocalRunScope& scope) {
  if (r.report != FileReport::None) {
    const bool copied = r.report == FileReport::Copied;
    LocalLogEvent e{.kind = copied ? Kind::Copied : Kind::Failed, .key = toSlash(r.path)};
    e.mapped = mapLocalLogPath(r.path, scope);
    if (!copied) e.message = r.message;
    return e;
  }
  if (!r.directoryEvent) return {};
  if (fullPathValue(r.message, false))
    return fullPathFolder(r.message, false, scope, !scope.resume && containsText(r.message, "CREATED folder"));
  if (!r.path.empty()) return folderEvent(belowLocal(r.path, scope), false, scope, false);  // "...: Made directory"
  return {};
}

LocalLogEvent parseJson(const LogRecord& r, const LocalRunScope& scope) {
  const std::string& msg = r.message;
  LocalLogEvent e{.json = true, .rateLimited = r.rateLimited};
  if (r.level == "debug" && !r.directoryEvent) return e.kind = Kind::SkippedDebug, e;
  if (msg.starts_with("[arvello]")) return e.kind = Kind::PlatformNote, e.message = msg, e;
  if (r.stats) return e.kind = Kind::SkippedStats, e;

  const std::string& path = r.path;
  e.msgExtracted = r.pathFromMessage;
  if ((r.level == "info" || r.level == "debug") && r.directoryEvent) {
    LocalLogEvent f = path.empty() || path.starts_with("Arvello root ")
                          ? fullPathFolder(msg, true, scope, !scope.resume)
                          : folderEvent(belowLocal(path, scope), true, scope, !scope.resume);
    f.msgExtracted = e.msgExtracted;
    return f;
  }
  if (path.empty()) return e.kind = Kind::SkippedNoPath, e;

  e.key = toSlash(path);
  e.mapped = mapLocalLogPath(path, scope);
  if (r.report == FileReport::Copied) {
    e.kind = Kind::Copied;
    e.size = r.size;
    return e;
  }
  // Any error about a named object is that object's failure.
  const bool objectError = r.level == "error" && !trimSpace(r.object).empty();
  if (r.report == FileReport::Failed || objectError) {
    e.kind = Kind::Failed;
    e.countsAsJsonFailed = r.report == FileReport::Failed;
    e.message = msg;
    return e;
  }
  e.key.clear();
  e.mapped.reset();
  return e;
}

}  // namespace

std::optional<MappedFile> mapLocalLogPath(std::string_view logPath, const LocalRunScope& scope) {
  // Byte for byte: a name may end (or begin) with a blank, and a trimmed
  // name matches no row of the catalogue.
  std::string p(logPath);
  if (trimSpace(p).empty()) return std::nullopt;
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
  const LogRecord r = decodeLogLine(line);
  return r.json ? parseJson(r, scope) : parsePlain(r, scope);
}

}  // namespace ozmir::transfer
