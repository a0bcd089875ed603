/*
 * Handles the data side of an update check: it builds the manifest URLs to try, decodes a manifest
 * body, and judges whether the manifest fits the product and platform and names a newer version.
 * Bad JSON, missing fields and a malformed base URL come back as errors. Version text is read
 * leniently instead, with 0 standing in when no number can be read.
 */
#include "housekeeping/update_manifest.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/url_text.h"

namespace ozmir::housekeeping {

Result<UpdateManifest> decodeUpdateManifest(std::string_view body) {
  // With exceptions switched off, bad JSON yields a discarded value, tested next.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("failed to decode update manifest: invalid JSON");
  UpdateManifest m;
  auto field = [&](const char* key, std::string& out) -> Status {
    auto it = j.find(key);
    // A missing or null field stays empty and is left to the check for required fields below; only
    // comment may be absent.
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) return fail(std::string("failed to decode update manifest: ") + key + " is not text");
    out = trimSpace(it->get<std::string>());
    return {};
  };
  OZ_CHECK(field("version", m.Version));
  OZ_CHECK(field("name", m.Name));
  OZ_CHECK(field("md5", m.MD5));
  OZ_CHECK(field("url", m.URL));
  OZ_CHECK(field("comment", m.Comment));
  m.MD5 = toLowerAscii(m.MD5);
  if (m.Version.empty() || m.Name.empty() || m.MD5.empty() || m.URL.empty())
    return fail("update manifest missing required fields");
  return m;
}

namespace {

struct ParsedUrl {
  std::string prefix;  // scheme://authority
  std::string path;
  std::string query;
};

Result<ParsedUrl> splitUrl(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return fail("missing scheme or host");
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return fail("invalid character in URL");
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  // The search starts behind "://", whose own slashes would otherwise match.
  size_t pathStart = url.find_first_of("/?", scheme + 3);
  ParsedUrl p;
  p.prefix = std::string(url.substr(0, pathStart));
  if (pathStart == std::string_view::npos) return p;
  std::string_view rest = url.substr(pathStart);
  auto q = rest.find('?');
  p.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) p.query = std::string(rest.substr(q + 1));
  return p;
}

// Swaps a known last segment for the fixed suffix: "/upd/version/" loses its slash, then
// "/version", and becomes "/upd/windows/default/prod.json". An empty path yields the suffix alone.
std::string derivedPath(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::string suffix = "/windows/default/prod.json";
  if (toLowerAscii(path).ends_with(".json")) {
    if (path.ends_with("/prod.json")) path.resize(path.size() - std::string("/prod.json").size());
  } else if (path.ends_with("/version")) {
    path.resize(path.size() - std::string("/version").size());
  } else if (path.ends_with("/binaries")) {
    path.resize(path.size() - std::string("/binaries").size());
  }
  return path + suffix;
}

}  // namespace

Result<std::vector<std::string>> buildUpdateManifestCandidates(std::string_view baseUrl,
                                                               std::string_view currentVersion,
                                                               std::string_view platform,
                                                               std::string_view osVersionHint) {
  auto parsed = splitUrl(baseUrl);
  if (!parsed) return wrapErr("invalid auto update manifest URL " + quote(baseUrl), parsed.error());
  // The parameter named platform does not hide the namespace here, because lookup before "::"
  // ignores variables.
  platform::QueryValues query = platform::parseQuery(parsed->query);
  auto add = [&](std::string key, std::string value) {
    // Replaces instead of repeating a key: a base query "os=linux&x=1" keeps x=1, while os ends up
    // once, as windows.
    std::erase_if(query, [&](const auto& kv) { return kv.first == key; });
    query.emplace_back(std::move(key), std::move(value));
  };
  if (std::string v = trimSpace(currentVersion); !v.empty()) add("version", v);
  add("os", "windows");
  add("arch", "amd64");
  add("os_version", std::string(osVersionHint));
  if (std::string p = trimSpace(platform); !p.empty()) add("platform", p);
  const std::string encoded = platform::encodeQuery(query);

  std::vector<std::string> out;
  // The configured path comes first, the derived one second. A base URL without a path gives only
  // the derived one.
  for (const std::string& path : {parsed->path, derivedPath(parsed->path)}) {
    if (trimSpace(path).empty()) continue;
    std::string url = parsed->prefix + path + (encoded.empty() ? "" : "?" + encoded);
    if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(url);
  }
  return out;
}

bool manifestMatchesProduct(const UpdateManifest& m, std::string_view hint) {
  std::string h = toLowerAscii(trimSpace(hint));
  // Without a hint there is nothing to compare, so every manifest matches.
  if (h.empty()) return true;
  return containsText(toLowerAscii(m.Name), h) || containsText(toLowerAscii(m.URL), h);
}

bool manifestMatchesCurrentPlatform(const UpdateManifest& m) {
  std::string target = toLowerAscii(trimSpace(m.Name));
  // The URL is consulted only when the name is blank, and must itself end in the extension:
  // "setup.exe?x=1" does not match.
  if (target.empty()) target = toLowerAscii(trimSpace(m.URL));
  return target.ends_with(".exe") || target.ends_with(".msi");
}

// Reads leading numeric parts and stops at the first that is not wholly a non-negative int:
// "1.4.2-beta" gives 1, 4 and "v1.2" gives just 0. A number too large for int also stops it. The
// result is never empty.
std::vector<int> parseVersionParts(std::string_view text) {
  std::vector<int> parts;
  for (const std::string& raw : splitText(trimSpace(text), '.')) {
    std::string p = trimSpace(raw);
    int v = 0;
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || ec != std::errc() || ptr != p.data() + p.size() || v < 0) break;
    parts.push_back(v);
  }
  if (parts.empty()) parts.push_back(0);
  return parts;
}

// Compares part by part as numbers, so 1.10 is newer than 1.9. The shorter list is padded with
// zeros, which makes 1.2 and 1.2.0 equal and therefore not newer.
bool isNewerVersion(std::string_view current, std::string_view remote) {
  auto a = parseVersionParts(current);
  auto b = parseVersionParts(remote);
  size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] > a[i]) return true;
    // The first difference decides: from 2.0 to 1.9 the later 9 must not count.
    if (b[i] < a[i]) return false;
  }
  return false;
}

std::string osVersionHint(int major, int minor, int build) {
  if (major > 0 && minor > 0 && build > 0) return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  if (major > 0 && minor > 0) return std::to_string(major) + "." + std::to_string(minor);
  if (major > 0) return std::to_string(major);
  return "windows";
}

bool isInstalledProgramDir(std::string_view programDir, std::string_view localAppData) {
  std::string base = trimSpace(localAppData);
  // An empty base would turn the folders below into paths from the root, so it is refused.
  if (programDir.empty() || base.empty()) return false;
  auto norm = [](std::string_view p) { return toLowerAscii(cleanPath(toSlash(p))); };
  std::string dir = norm(programDir);
  // The folder itself must match; a folder below it does not count.
  return dir == norm(base + "/Arvello Import/bin") || dir == norm(base + "/OzmirImport/bin");
}

}  // namespace ozmir::housekeeping
