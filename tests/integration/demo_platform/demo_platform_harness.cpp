/*
 * Talks to a running demo platform over HTTPS and reads the files it leaves in its data folder, so
 * that tests can compare what was answered with what was recorded. Signing in makes a PKCE pair,
 * obtains a code from the authorize redirect and exchanges it for tokens. Two clients serve this:
 * one for ordinary requests, and one that does not follow redirects, for the authorize step. Both,
 * with the port, the data folder and the control secret, must have been set by start before a
 * request is made. Unexpected answers come back as errors that quote the status and the body.
 */
#include "demo_platform_harness.h"

#include <fstream>
#include <sstream>

#include "core/build_settings.h"
#include "os/crypto.h"

namespace ozmir::test {
namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes as they are on Windows too, where text mode would change line ends.
std::string readDemoText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PkcePair makePkcePair() {
  PkcePair p;
  p.verifier = crypto::randomToken(32);
  // The hash is taken over the verifier's text as it will be sent. The authorize request carries
  // only this challenge; the verifier follows in the token request, where the server can hash it
  // and compare.
  p.challenge = crypto::base64Url(crypto::sha256(p.verifier));
  return p;
}

std::string DemoPlatform::host() const { return hostName_ + ":" + std::to_string(port_); }

std::string DemoPlatform::url(std::string_view path) const { return "https://" + host() + std::string(path); }

std::string DemoPlatform::clientId() const { return build::kPlatformClientId; }

Status DemoPlatform::control(const json& change) const {
  auto res = client_->postJSON(Cancel::none(), url("/__control"), change.dump(), {{"X-Control-Secret", controlSecret_}});
  if (!res) return wrapErr("control request failed", res.error());
  if (res->status != 200) return failf("control answered {}: {}", res->status, res->body);
  return {};
}

Result<std::string> DemoPlatform::authorize(std::string_view challenge, std::string_view redirectUri) const {
  std::string query = platform::encodeQuery({{"client_id", clientId()},
                                             {"response_type", "code"},
                                             {"redirect_uri", std::string(redirectUri)},
                                             {"code_challenge", std::string(challenge)},
                                             {"code_challenge_method", "S256"}});
  // The code is in the Location header of the redirect itself, and its target is usually the
  // program's own av-import scheme, which an HTTP client cannot fetch, so the redirect must not be
  // followed.
  auto res = noRedirectClient_->get(Cancel::none(), url("/oauth2/authorize?" + query));
  if (!res) return wrapErr("authorize request failed", res.error());
  if (res->status != 302) return failf("authorize answered {}: {}", res->status, res->body);
  std::string location = res->header("Location");
  auto q = location.find('?');
  std::string code = q == std::string::npos ? "" : platform::queryValue(platform::parseQuery(location.substr(q + 1)), "code");
  if (code.empty()) return failf("no code in the redirect {}", location);
  return code;
}

Result<platform::HttpResponse> DemoPlatform::token(const platform::QueryValues& form) const {
  return client_->postForm(Cancel::none(), url("/oauth2/token"), form);
}

Result<DemoTokens> DemoPlatform::signIn(std::string_view redirectUri) const {
  PkcePair pkce = makePkcePair();
  std::string code = OZ_TRY(authorize(pkce.challenge, redirectUri));
  // The redirect_uri is the same as in the authorize step, and the verifier belongs to the
  // challenge sent there; OAuth has the server check both against the code.
  auto res = OZ_TRY(token({{"grant_type", "authorization_code"},
                           {"code", code},
                           {"client_id", clientId()},
                           {"redirect_uri", std::string(redirectUri)},
                           {"code_verifier", pkce.verifier}}));
  if (res.status != 200) return failf("token exchange answered {}: {}", res.status, res.body);
  // Parsing without exceptions turns malformed text into a value that is not an object, so it
  // takes the error path below.
  json j = json::parse(res.body, nullptr, false);
  if (!j.is_object() || !j.contains("access_token")) return failf("token answer without access_token: {}", res.body);
  return DemoTokens{j.value("access_token", ""), j.value("refresh_token", ""), j.value("expires_in", int64_t{0})};
}

Result<platform::HttpResponse> DemoPlatform::getWithToken(std::string_view path, std::string_view accessToken) const {
  platform::HttpRequest r;
  r.url = url(path);
  r.bearer(accessToken);
  return client_->send(Cancel::none(), std::move(r));
}

Result<std::map<int64_t, fs::path>> DemoPlatform::folderMap() const {
  // An unreadable file gives empty text, which is not JSON either, so it ends in the same error.
  json j = json::parse(readDemoText(foldersFile()), nullptr, false);
  if (!j.is_object()) return fail("folders.json is not a JSON object");
  std::map<int64_t, fs::path> out;
  for (const auto& [id, dir] : j.items()) {
    if (!dir.is_string()) return failf("folders.json: entry {} is not a path", id);
    // JSON keys are strings, so the id "12" is converted to the number 12.
    out[std::stoll(id)] = dir.get<std::string>();
  }
  return out;
}

std::optional<int64_t> DemoPlatform::folderId(const fs::path& dir) const {
  auto map = folderMap();
  if (!map) return std::nullopt;
  std::error_code ec;
  // Only the argument is resolved, and its last parts need not exist. The paths of the map are
  // compared as written, so a match needs folders.json to hold resolved paths.
  fs::path want = fs::weakly_canonical(dir, ec);
  for (const auto& [id, d] : *map)
    if (d == want) return id;
  return std::nullopt;
}

std::vector<json> DemoPlatform::rights() const {
  std::vector<json> out;
  std::ifstream in(rightsFile());
  // A line that is not JSON stays in the list as a discarded value, so the size still equals the
  // number of non-empty lines.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
  return out;
}

ScopedCaBundle::ScopedCaBundle(const fs::path& caFile, core::Settings base) : base_(std::move(base)) {
  // The CA goes into a copy, so base_ stays without it for the destructor to put back.
  core::Settings s = base_;
  s.caBundle = caFile.string();
  core::setSettings(s);
}

ScopedCaBundle::~ScopedCaBundle() { core::setSettings(base_); }

std::vector<std::string> DemoPlatform::issuedTokens() const {
  std::vector<std::string> tokens;
  std::ifstream in(dataDir_ / "tokens.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto issued = nlohmann::json::parse(line);
    // Values are taken whatever their key, leaving out empty strings and other types:
    // {"a":"x","b":"","n":5} adds only x.
    for (const auto& [key, value] : issued.items())
      if (value.is_string() && !value.get<std::string>().empty()) tokens.push_back(value.get<std::string>());
  }
  return tokens;
}

}  // namespace ozmir::test
