#pragma once
// SharePoint libraries as the page receives them, and the Microsoft Graph
// answers they are read from. Parsers are pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::sources {

struct SharePointDrive {
  std::string siteId;     // "siteId"
  std::string siteName;   // "siteName"
  std::string siteUrl;    // "siteUrl"
  std::string driveId;    // "driveId"
  std::string driveName;  // "driveName"
  std::string driveType;  // "driveType"
  std::string webUrl;     // "webUrl": the library's own address

  bool operator==(const SharePointDrive&) const = default;
};
void to_json(nlohmann::json& j, const SharePointDrive& d);

struct GraphSite {
  std::string id;           // "id"
  std::string displayName;  // "displayName"
  std::string name;         // "name"
  std::string webUrl;       // "webUrl"
};

struct GraphDrive {
  std::string id;          // "id"
  std::string name;        // "name"
  std::string driveType;   // "driveType"
  std::string webUrl;      // "webUrl"
  std::string siteId;      // "parentReference"."siteId"
};

struct GraphSitePage {
  std::vector<GraphSite> sites;  // "value"
  std::string nextLink;          // "@odata.nextLink", empty on the last page
};

Result<GraphSitePage> parseSitePage(std::string_view body);
Result<GraphSite> parseSite(std::string_view body);
// A list answer ("value") of drives.
Result<std::vector<GraphDrive>> parseDriveList(std::string_view body);
Result<GraphDrive> parseDrive(std::string_view body);

// The Graph request that finds the site of a library's address: the site
// path "/sites/<name>" or "/teams/<name>" of its host, else the host's root
// site. Nothing when the address has no host.
std::optional<std::string> siteRequestForDriveUrl(std::string_view webUrl);
// The element after the first "sites" or "teams" element of the address's
// path, percent-decoded (as written when it does not decode); empty when none.
std::string siteSlugFromWebURL(std::string_view webUrl);

// The access token of rclone's token JSON.
Result<std::string> accessTokenOf(std::string_view tokenJSON);

}  // namespace ozmir::sources
