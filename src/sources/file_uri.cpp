/*
 * Converts a local folder path to a file URI and back. On the way out, absoluteClean brings the
 * path to a UNC, drive or local form with forward slashes, and that form decides what becomes the
 * host and what the URI path. On the way back, the URI is split first and decoded after, and the
 * host or drive letter decides whether backslashes return.
 */
#include "sources/file_uri.h"

#include <filesystem>

#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/text.h"

namespace ozmir::sources {

namespace {

bool isUNC(std::string_view p) { return p.starts_with("\\\\") || p.starts_with("//"); }

// No slash is asked for after the colon; absoluteClean adds one, so C:Users becomes C:/Users.
bool isDrivePath(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Windows paths are already absolute; only their separators and dots are
// tidied. Other paths are made absolute on this machine.
Result<std::string> absoluteClean(std::string_view path) {
  // The two leading slashes are kept away from cleanPath, so they cannot be merged into one and
  // the server name stays recognisable.
  if (isUNC(path)) return "//" + cleanPath(toSlash(path.substr(2)));
  if (isDrivePath(path)) {
    std::string rest = cleanPath("/" + toSlash(path.substr(2)));
    return std::string(path.substr(0, 2)) + rest;
  }
  std::error_code ec;
  auto abs = std::filesystem::absolute(core::pathFromUtf8(path), ec);
  if (ec) return failf("failed to make {} absolute: {}", quote(path), ec.message());
  return cleanPath(core::pathToGenericUtf8(abs));
}

// Slash and colon stay readable, as in C:/Users. The percent sign is not listed, so a literal one
// is escaped and decoding gives it back.
bool keepInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string escapeURIPath(std::string_view path) { return percentEncode(path, keepInPath); }

Result<std::string> unescapeURIPath(std::string_view text) {
  std::string out;
  size_t bad = 0;
  if (!percentDecode(text, out, false, &bad)) return failf("invalid URL escape {}", quote(text.substr(bad, 3)));
  return out;
}

Result<std::string> fileURIFromPath(std::string_view path) {
  auto abs = absoluteClean(path);
  if (!abs) return std::unexpected(abs.error());
  std::string host;
  std::string uriPath;
  // //srv/share/a gives host "srv" and path "/share/a"; a server name alone leaves the path empty.
  if (abs->starts_with("//")) {
    std::string rest = abs->substr(2);
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    uriPath = slash == std::string::npos ? "" : rest.substr(slash);
  } else if (isDrivePath(*abs)) {
    uriPath = "/" + *abs;
  } else {
    uriPath = *abs;
  }
  return "file://" + escapeURIPath(host) + escapeURIPath(uriPath);
}

Result<std::string> pathFromFileURI(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return failf("invalid URI {}: missing scheme", quote(uri));
  std::string scheme = toLowerAscii(uri.substr(0, colon));
  if (scheme != "file") return failf("unsupported URI scheme: {}", scheme);
  std::string_view rest = uri.substr(colon + 1);
  std::string host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The host ends at the first raw slash, so the split comes before decoding: an escaped slash
    // must not end it.
    size_t slash = rest.find('/');
    auto h = unescapeURIPath(rest.substr(0, slash));
    if (!h) return std::unexpected(h.error());
    host = *h;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto decoded = unescapeURIPath(rest);
  if (!decoded) return std::unexpected(decoded.error());
  if (!host.empty()) return "\\\\" + host + toBackslash(*decoded);
  std::string_view p = *decoded;
  // /C:/Users comes back as C:\Users: the leading slash was only there to separate the drive from
  // the empty host.
  if (p.starts_with('/') && isDrivePath(p.substr(1))) return toBackslash(p.substr(1));
  return std::string(p);  // a path of this machine, kept as it is
}

}  // namespace ozmir::sources
