/*
 * Turns Microsoft Graph answers into plain structs and picks site addresses apart, with no network
 * access and no state. The parsers share one path: the body must be a JSON object, a list must sit
 * in "value", and the fields are then read by key. A wrong structure fails the whole parse, while
 * a missing or non-text field becomes an empty string for the caller to judge.
 */
#include "sources/sharepoint_records.h"

#include "core/text.h"

namespace ozmir::sources {

namespace {
using nlohmann::json;

// The false argument turns exceptions off: broken input comes back as a discarded value and
// becomes an ordinary error.
Result<json> parseObject(std::string_view body) {
  auto j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return fail("not JSON");
  if (!j.is_object()) return fail("not a JSON object");
  return j;
}

// A null or a number counts as absent, since get<std::string>() would throw on it.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

GraphSite siteOf(const json& j) {
  return {text(j, "id"), text(j, "displayName"), text(j, "name"), text(j, "webUrl")};
}

// siteId is filled only when the answer carries "parentReference", which the request has to
// select.
GraphDrive driveOf(const json& j) {
  GraphDrive d{text(j, "id"), text(j, "name"), text(j, "driveType"), text(j, "webUrl"), {}};
  if (auto p = j.find("parentReference"); p != j.end() && p->is_object()) d.siteId = text(*p, "siteId");
  return d;
}

// The elements of "value", which must be a list of objects.
Result<std::vector<json>> valueList(const json& j) {
  auto it = j.find("value");
  if (it == j.end() || !it->is_array()) return fail("no \"value\" list");
  std::vector<json> out;
  for (const auto& item : *it) {
    // One bad element fails the list, so a shortened list is not mistaken for a complete one.
    if (!item.is_object()) return fail("an element of \"value\" is not an object");
    out.push_back(item);
  }
  return out;
}

struct UrlParts {
  std::string host;
  std::string path;
};

// scheme://[user@]host[:port]/path?query#fragment
std::optional<UrlParts> splitUrl(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  // "?" and "#" end the authority too, for an address without a path; npos means that nothing
  // follows the host.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // The user part goes before the port is looked for, as it may hold a colon itself: "u:p@h:80"
  // becomes "h:80", then "h". The other order would give "u".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  if (authority.empty()) return std::nullopt;
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  return UrlParts{std::string(authority), std::string(path)};
}

// The "sites"/"teams" element (any case) followed by another, as written.
std::optional<std::pair<std::string, std::string>> siteElements(std::string_view path) {
  // Empty elements are dropped, so doubled or trailing slashes do not count as names:
  // "//sites//A/" gives "sites" and "A".
  std::vector<std::string> parts;
  for (auto& p : splitText(path, '/'))
    if (!p.empty()) parts.push_back(std::move(p));
  // The bound leaves out the last element, because a "sites" with nothing after it names no site.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string lower = toLowerAscii(parts[i]);
    if (lower == "sites" || lower == "teams") return std::pair{parts[i], parts[i + 1]};
  }
  return std::nullopt;
}
}  // namespace

void to_json(nlohmann::json& j, const SharePointDrive& d) {
  j = nlohmann::json{{"siteId", d.siteId},       {"siteName", d.siteName},   {"siteUrl", d.siteUrl},
                     {"driveId", d.driveId},     {"driveName", d.driveName}, {"driveType", d.driveType},
                     {"webUrl", d.webUrl}};
}

Result<GraphSitePage> parseSitePage(std::string_view body) {
  auto j = OZ_TRY(parseObject(body));
  auto items = OZ_TRY(valueList(j));
  GraphSitePage page;
  for (const auto& item : items) page.sites.push_back(siteOf(item));
  page.nextLink = text(j, "@odata.nextLink");
  return page;
}

Result<GraphSite> parseSite(std::string_view body) { return siteOf(OZ_TRY(parseObject(body))); }

Result<std::vector<GraphDrive>> parseDriveList(std::string_view body) {
  auto items = OZ_TRY(valueList(OZ_TRY(parseObject(body))));
  std::vector<GraphDrive> out;
  for (const auto& item : items) out.push_back(driveOf(item));
  return out;
}

Result<GraphDrive> parseDrive(std::string_view body) { return driveOf(OZ_TRY(parseObject(body))); }

// The elements go back into an address as written, still percent-encoded. Host "h" with path
// "/sites/Team%20A/Docs" gives "/sites/h:/sites/Team%20A:" plus the query; the second colon ends
// the site path.
std::optional<std::string> siteRequestForDriveUrl(std::string_view webUrl) {
  auto url = splitUrl(webUrl);
  if (!url) return std::nullopt;
  const std::string select = "?$select=id,displayName,name,webUrl";
  if (auto site = siteElements(url->path))
    return "/sites/" + url->host + ":/" + site->first + "/" + site->second + ":" + select;
  return "/sites/" + url->host + select;
}

std::string siteSlugFromWebURL(std::string_view webUrl) {
  auto url = splitUrl(webUrl);
  // Text that does not split as an address is searched as a bare path, so "/teams/A/B" still gives
  // "A".
  auto site = siteElements(url ? std::string_view(url->path) : webUrl);
  if (!site) return {};
  std::string decoded;
  if (percentDecode(site->second, decoded, false)) return decoded;
  return site->second;
}

// The error texts quote nothing of the input, which holds credentials.
Result<std::string> accessTokenOf(std::string_view tokenJSON) {
  auto j = json::parse(tokenJSON, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  std::string token = text(j, "access_token");
  if (token.empty()) return fail("no access_token");
  return token;
}

}  // namespace ozmir::sources
