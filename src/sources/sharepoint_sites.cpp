// The SharePoint library choice: every library the account reaches, the
// one the remote points at, and pointing it at another.
#include <algorithm>
#include <mutex>
#include <set>

#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/config_edit.h"
#include "rclone/config_sections.h"
#include "rclone/rclone.h"
#include "sources/connectors.h"
#include "sources/web_api.h"

namespace ozmir::sources {

namespace {
using namespace std::chrono_literals;

// The body of a 200 answer, else "graph <status>: <body>".
Result<std::string> graphGet(const platform::HttpClient& http, const Cancel& cancel, const std::string& url,
                             const std::string& token) {
  // The time limit travels in `cancel`, to which the callers below give a deadline.
  auto r = OZ_TRY(bearerRequest(http, cancel, "GET", url, token, 0ms));
  if (r.status != 200) return failf("graph {}: {}", r.status, bodyExcerpt(r.body));
  return std::move(r.body);
}

// Adds to a parse error which answer was being read; a good value passes through unchanged.
template <typename T>
Result<T> decoded(Result<T> r, std::string_view what) {
  if (!r) return wrapErr(fmt::format("decode {}", what), r.error());
  return r;
}

// The access token goes only to the configured Graph service: a next-page
// link elsewhere is refused.
bool underGraph(std::string_view link) {
  // graphUrl("/") ends in exactly one slash, so the match stops at an element boundary: under base
  // "G", "G/x" passes and "Gx/y" does not.
  std::string base = graphUrl("/");
  return link.starts_with(base);
}

// The result can still be empty; GetCurrentSharePointDrive then goes on to its next way of finding
// a name.
std::string firstName(const GraphSite& s) {
  std::string name = trimSpace(s.displayName);
  return name.empty() ? trimSpace(s.name) : name;
}
}  // namespace

Result<std::string> Connectors::readSharePointAccessToken() {
  std::string token;
  {
    // The lock covers the file read and ends before the JSON work. GetCurrentSharePointDrive
    // releases the same lock before it calls this method.
    std::lock_guard fileLock(rc_.configFileMu);
    auto text = rclone::readConfigFile(rc_.ConfigPath);
    if (!text) return wrapErr("read rclone config", text.error());
    token = rclone::extractConfigValue(rclone::splitConfigLines(*text), "sharepoint", "token");
  }
  if (token.empty()) return fail("no SharePoint token found in rclone.conf; run ConnectSharePoint first");
  // accessTokenOf parses the text again, but its own error is dropped below. This first parse
  // tells a token that is no JSON object from one that lacks access_token.
  auto j = nlohmann::json::parse(token, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("parse SharePoint token JSON: not a JSON object");
  auto access = accessTokenOf(token);
  if (!access) return fail("SharePoint token JSON has no access_token");
  return access;
}

// Works in two passes: first the pages of sites are followed to their end, then the drives are
// asked for site by site. A failure in the first pass ends the call, because the list would be
// incomplete; in the second it costs just that site's libraries.
Result<std::vector<SharePointDrive>> Connectors::ListSharePointSites(const Cancel& outer) {
  auto token = OZ_TRY(readSharePointAccessToken());
  // One limit of 30 seconds covers the whole call, not each request.
  Cancel cancel = outer.withTimeout(30s);

  std::vector<GraphSite> sites;
  std::set<std::string> seen;
  std::string url = graphUrl("/sites?search=*&$select=id,displayName,name,webUrl&$top=200");
  for (int pages = 0; !url.empty(); ++pages) {
    // The loop ends on an empty link before this test runs, so a list of exactly maxSitePages
    // pages succeeds. With a limit of 3, a third page that still has a link fails.
    if (pages == maxSitePages)
      return failf("list sites: stopped after {} pages of sites: the list does not end", maxSitePages);
    // The set holds the first address as well, so a link back to any page already read stops here
    // instead of running on to the page limit.
    if (!seen.insert(url).second) return failf("list sites: the next-page link repeats: {}", url);
    // Checked before graphGet, which sends the token along with the request.
    if (!underGraph(url)) return failf("list sites: the next-page link leaves Microsoft Graph: {}", url);
    auto body = graphGet(http_, cancel, url, token);
    if (!body) return wrapErr("list sites", body.error());
    auto page = decoded(parseSitePage(*body), "sites page");
    if (!page) return wrapErr("list sites", page.error());
    for (auto& s : page->sites) {
      // A display name of blanks counts as missing; the fallback is copied before the site is
      // moved into the list.
      if (trimSpace(s.displayName).empty()) s.displayName = s.name;
      sites.push_back(std::move(s));
    }
    url = page->nextLink;
  }
  OZ_LOG("[rclone] ListSharePointSites: {} sites returned by Graph", sites.size());

  std::vector<SharePointDrive> out;
  for (const auto& site : sites) {
    // The lambda gives OZ_TRY a function of its own to return from, so a failed request ends this
    // site's lookup and not the whole method.
    auto drives = [&]() -> Result<std::vector<GraphDrive>> {
      auto body = OZ_TRY(graphGet(
          http_, cancel, graphUrl("/sites/" + urlPathElement(site.id) + "/drives?$select=id,name,driveType,webUrl"),
          token));
      return decoded(parseDriveList(body), "drives");
    }();
    if (!drives) {
      OZ_LOG("[rclone] ListSharePointSites: failed to list drives for site {} ({}): {}", quote(site.displayName),
             site.id, drives.error());
      continue;
    }
    for (const auto& d : *drives) {
      // A missing driveType was read as empty and is let through; a type that is given must be
      // "documentLibrary". A drive without an id could not be chosen later, as ApplySharePointSite
      // refuses an empty one.
      if (d.id.empty() || (!d.driveType.empty() && d.driveType != "documentLibrary")) continue;
      out.push_back({site.id, site.displayName, site.webUrl, d.id, d.name, d.driveType, d.webUrl});
    }
  }
  OZ_LOG("[rclone] ListSharePointSites: {} document libraries available", out.size());
  return out;
}

Status Connectors::ApplySharePointSite(const std::string& driveIdIn) {
  std::string driveId = trimSpace(driveIdIn);
  if (driveId.empty()) return fail("driveID is required");
  // The id becomes the value of a single config line, and a line break in it would start another
  // one.
  if (!rclone::safeConfigValue(driveId)) return fail("driveID must be one line");
  // Held until the method returns, so that the lines read here and the change made from them
  // belong to the same state of the file.
  std::lock_guard fileLock(rc_.configFileMu);
  auto lines = configLinesLocked();
  if (!lines) return wrapErr("read rclone config", lines.error());
  auto span = rclone::findSection(*lines, "sharepoint", rclone::SectionRule::Prefix);
  if (!span) return fail("no [sharepoint] section in rclone.conf; run ConnectSharePoint first");
  // Read while `lines` is intact: it is moved from further down.
  std::string type = rclone::extractConfigValue(*lines, "sharepoint", "drive_type");
  // A section without drive_id would be left pointing elsewhere while the
  // page shows the new library: the key is added.
  bool added = std::none_of(lines->begin() + static_cast<std::ptrdiff_t>(span->header) + 1,
                            lines->begin() + static_cast<std::ptrdiff_t>(span->end),
                            [](const std::string& l) { return trimSpace(l).starts_with("drive_id"); });
  // Done after the search, since inserting a line can shift the positions that `span` holds.
  if (added) *lines = rclone::upsertConfigLines(std::move(*lines), "sharepoint", "drive_id", driveId).lines;
  patchSharePointConfig(std::move(*lines), driveId, type, added);
  OZ_LOG("[rclone] ApplySharePointSite: drive_id set to {}", driveId);
  return ok();
}

// The drive itself must be found, but its site's name is looked for in three ways: by the
// library's address, by the site id in parentReference, then from the address text alone. The
// first name that is not empty wins, and a failed site lookup is logged without failing the call.
Result<SharePointDrive> Connectors::GetCurrentSharePointDrive(const Cancel& outer) {
  std::string driveId;
  {
    std::lock_guard fileLock(rc_.configFileMu);
    auto lines = configLinesLocked();
    if (!lines) return wrapErr("read rclone config", lines.error());
    driveId = rclone::extractConfigValue(*lines, "sharepoint", "drive_id");
  }
  // No drive_id is not an error: the caller gets a drive with empty fields, and neither token nor
  // network is needed.
  if (driveId.empty()) return SharePointDrive{};
  auto token = OZ_TRY(readSharePointAccessToken());
  // Shared by up to three requests: the drive, the site by address and the site by id.
  Cancel cancel = outer.withTimeout(15s);

  auto drive = [&]() -> Result<GraphDrive> {
    auto body = OZ_TRY(graphGet(
        http_, cancel,
        graphUrl("/drives/" + urlPathElement(driveId) + "?$select=id,name,driveType,webUrl,parentReference"), token));
    return decoded(parseDrive(body), "drive");
  }();
  if (!drive) return wrapErr("get drive", drive.error());

  std::string siteName, siteUrl;
  if (auto request = siteRequestForDriveUrl(drive->webUrl)) {
    auto site = [&]() -> Result<GraphSite> {
      return decoded(parseSite(OZ_TRY(graphGet(http_, cancel, graphUrl(*request), token))), "site");
    }();
    if (!site) {
      OZ_LOG("[rclone] GetCurrentSharePointDrive: site lookup by URL failed ({}); falling back to parentReference",
             site.error());
    } else if (std::string name = firstName(*site); !name.empty()) {
      // Name and address are taken together, so a nameless site leaves both empty for the next
      // lookup.
      siteName = name;
      siteUrl = site->webUrl;
    }
  }
  if (siteName.empty() && !drive->siteId.empty()) {
    auto site = [&]() -> Result<GraphSite> {
      auto body = OZ_TRY(graphGet(
          http_, cancel, graphUrl("/sites/" + urlPathElement(drive->siteId) + "?$select=id,displayName,name,webUrl"),
          token));
      return decoded(parseSite(body), "site");
    }();
    if (!site) {
      OZ_LOG("[rclone] GetCurrentSharePointDrive: parentReference site lookup failed ({})", site.error());
    } else {
      siteName = firstName(*site);
      // The address is kept even when this site has no name, in which case the name still comes
      // from the step below.
      if (!site->webUrl.empty()) siteUrl = site->webUrl;
    }
  }
  if (siteName.empty()) {
    // The last resort needs no request: a path "/sites/Team%20A/Docs" gives "Team A". siteUrl
    // stays as the lookups left it.
    siteName = siteSlugFromWebURL(drive->webUrl);
    if (!siteName.empty())
      OZ_LOG("[rclone] GetCurrentSharePointDrive: derived siteName={} from webUrl slug", quote(siteName));
  }
  // Values are given by position and must follow the member order of SharePointDrive. The site id
  // is the one from parentReference, not that of a site found by address.
  return SharePointDrive{drive->siteId, siteName, siteUrl, drive->id, drive->name, drive->driveType, drive->webUrl};
}

}  // namespace ozmir::sources
