// The small authenticated JSON client shared by the account and quota calls.
#include "core/text.h"
#include "platform/arvello_headers.h"
#include "platform/http_client.h"
#include "platform/json_fields.h"
#include "platform/platform_api.h"
#include "rclone/base_url.h"

namespace ozmir::platform {
namespace {

// "scheme://authority" and the path of a base address; the base's own query
// and fragment are dropped.
struct BaseParts {
  std::string origin;
  std::string path;
};

Result<BaseParts> splitBase(const std::string& base) {
  if (base.find(' ') != std::string::npos) return fail("invalid character \" \" in host name");
  std::string host = OZ_TRY(rclone::urlHost(base));
  if (host.empty()) return fail("missing host");
  // The caller has made sure of a scheme, so "://" is found. The 3 skips it, so that the search
  // for the end can't stop at its slashes.
  std::size_t authority = base.find("://") + 3;
  std::size_t end = base.find_first_of("/?#", authority);
  // Without path, query or fragment the authority runs to the end, and the path comes out empty.
  if (end == std::string::npos) end = base.size();
  std::string rest = base.substr(end);
  return BaseParts{base.substr(0, end), rest.substr(0, rest.find_first_of("?#"))};
}

}  // namespace

Result<nlohmann::json> getArvelloJSON(rclone::Rclone& rc, const Cancel& cancel, std::string_view path,
                                      const QueryValues& query) {
  session::ArvelloInfo info = rc.session().values();
  std::string platform = trimSpace(info.ArvelloPlatform);
  // Blank text counts as missing, so this fails before any request is made.
  if (trimSpace(info.ArvelloToken).empty() || platform.empty()) return fail("arvello platform/token not configured");

  std::string base = platform;
  if (!base.starts_with("http://") && !base.starts_with("https://")) base = "https://" + base;
  auto parts = splitBase(base);
  if (!parts) return wrapErr(fmt::format("invalid Arvello platform {}", quote(info.ArvelloPlatform)), parts.error());

  // Slashes are trimmed on both sides and one is put back, so a base path "/app/" and a path
  // "/api/quotas" give "/app/api/quotas".
  std::string ownPath = parts->path;
  while (!ownPath.empty() && ownPath.back() == '/') ownPath.pop_back();
  std::string_view given = path;
  while (!given.empty() && given.front() == '/') given.remove_prefix(1);
  std::string url = parts->origin + ownPath + "/" + std::string(given);
  if (!query.empty()) url += "?" + encodeQuery(query);

  HttpRequest req;
  req.url = url;
  auto res = sendSignedIn(rc.session(), cancel, std::move(req));
  if (!res) return std::unexpected(res.error());
  // The body of a refused request isn't passed on; only the status and the path reach the caller.
  if (res->status != 200) return failf("unexpected status {} for {}", res->status, path);
  return parseJSONBody(res->body);
}

}  // namespace ozmir::platform
