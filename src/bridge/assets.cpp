/*
 * Turns a request's URL path into a compiled-in front-end file and its content type. The body
 * handed out is a view of the table's own bytes, not a copy.
 */
#include "bridge/assets.h"

#include "bridge/assets_table.h"

namespace ozmir::bridge {

// The first matching suffix wins and case counts, so "/A.PNG" falls through to the generic binary
// type.
std::string contentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},         {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},              {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"}, {".webp", "image/webp"},
  };
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return std::string(t.type);
  return "application/octet-stream";
}

std::optional<Asset> findAsset(std::string_view urlPath) {
  // "/app.js?v=2" is looked up as "/app.js"; the table is compared by exact path.
  if (auto q = urlPath.find_first_of("?#"); q != std::string_view::npos) urlPath = urlPath.substr(0, q);
  if (urlPath.empty() || urlPath == "/") urlPath = "/index.html";
  auto lookup = [](std::string_view p) -> std::optional<Asset> {
    for (const AssetEntry* e = kAssetTable; e->path; ++e)
      if (p == e->path) return Asset{std::string_view(e->begin, static_cast<size_t>(e->end - e->begin)), contentTypeFor(p)};
    return std::nullopt;
  };
  if (auto a = lookup(urlPath)) return a;
  // Client-side routes have no extension; missing files with one are 404.
  auto slash = urlPath.rfind('/');
  // Only the part after the last slash is searched for a dot: "/v1.2/jobs" gets index.html,
  // "/jobs/a.png" gets nothing.
  if (urlPath.find('.', slash == std::string_view::npos ? 0 : slash) == std::string_view::npos)
    return lookup("/index.html");
  return std::nullopt;
}

}  // namespace ozmir::bridge
