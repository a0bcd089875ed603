#pragma once
// Starts the real demo platform (build/ozmir-demo-platform) on a free
// loopback port for a test, talks to it, and ends it with the test.
//
//   auto dp = DemoPlatform::start();            // Result<std::unique_ptr<DemoPlatform>>
//   ASSERT_TRUE(dp) << dp.error().message();
//   ScopedCaBundle trust((*dp)->caFile());      // the program's client trusts it
//   auto tokens = (*dp)->signIn();              // code + PKCE + token exchange
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "core/result.h"
#include "core/settings.h"
#include "platform/http_client.h"

namespace ozmir::test {

struct DemoPlatformOptions {
  // Further switches, e.g. {"--role", "1", "--fail", "/api/quotas=503"}.
  std::vector<std::string> args;
  bool autoApprove = true;
  // Empty: a fresh temporary folder removed with the platform. A given folder
  // is kept, so a second platform can reuse the first one's data.
  std::filesystem::path dataDir;
};

struct DemoTokens {
  std::string accessToken;
  std::string refreshToken;
  int64_t expiresIn = 0;
};

struct PkcePair {
  std::string verifier;
  std::string challenge;  // base64url(SHA-256(verifier))
};
PkcePair makePkcePair();

class DemoPlatform {
public:
  static Result<std::unique_ptr<DemoPlatform>> start(DemoPlatformOptions options = {});
  // SIGTERM, and SIGKILL when it has not ended within a few seconds.
  ~DemoPlatform();
  DemoPlatform(const DemoPlatform&) = delete;
  DemoPlatform& operator=(const DemoPlatform&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT" ("localhost:PORT" on Windows, whose TLS through a CA
  // file matches names only): the platform address as the program takes it.
  std::string host() const;
  // "https://" + host() + path.
  std::string url(std::string_view path) const;
  const std::filesystem::path& dataDir() const { return dataDir_; }
  std::filesystem::path caFile() const { return dataDir_ / "ca.pem"; }
  std::filesystem::path storageDir() const { return dataDir_ / "storage"; }
  std::filesystem::path foldersFile() const { return dataDir_ / "folders.json"; }
  std::filesystem::path rightsFile() const { return dataDir_ / "rights.jsonl"; }
  // Every access and refresh token it has issued so far.
  std::vector<std::string> issuedTokens() const;
  std::string clientId() const;

  // A client that trusts the platform's CA by itself (not through the
  // AV_CA_BUNDLE setting), for the harness and for test set-up.
  const platform::HttpClient& client() const { return *client_; }

  // POST /__control with a change (see tools/demo-platform/behaviour.h).
  Status control(const nlohmann::json& change) const;
  // The code /oauth2/authorize gives for a challenge (needs auto-approve).
  Result<std::string> authorize(std::string_view challenge, std::string_view redirectUri = "av-import://oauth") const;
  // POST /oauth2/token; the whole answer, any status.
  Result<platform::HttpResponse> token(const platform::QueryValues& form) const;
  // Authorization code with PKCE and token exchange, as the program signs in.
  Result<DemoTokens> signIn(std::string_view redirectUri = "av-import://oauth") const;
  // GET with a Bearer token.
  Result<platform::HttpResponse> getWithToken(std::string_view path, std::string_view accessToken) const;
  // folders.json: folder id -> directory.
  Result<std::map<int64_t, std::filesystem::path>> folderMap() const;
  // The id folders.json gives the directory, if any.
  std::optional<int64_t> folderId(const std::filesystem::path& dir) const;
  // rights.jsonl, one object per recorded request.
  std::vector<nlohmann::json> rights() const;

private:
  DemoPlatform() = default;

  pid_t pid_ = -1;
  int port_ = 0;
  std::string hostName_ = "127.0.0.1";
  std::filesystem::path ownedDir_;  // removed at the end when set
  std::filesystem::path dataDir_;
  std::string controlSecret_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpClient> noRedirectClient_;
};

// The whole content of a file of the platform's data folder ("" if unreadable).
std::string readDemoText(const std::filesystem::path& p);

// Sets the process-wide settings to `base` with `caFile` as AV_CA_BUNDLE
// while alive, then back to `base` without it. Taking a base instead of the
// current settings keeps tests from resolving the real ones (which reads and
// writes settings.json in the user's data folder).
class ScopedCaBundle {
public:
  explicit ScopedCaBundle(const std::filesystem::path& caFile, core::Settings base = {});
  ~ScopedCaBundle();
  ScopedCaBundle(const ScopedCaBundle&) = delete;
  ScopedCaBundle& operator=(const ScopedCaBundle&) = delete;

private:
  core::Settings base_;
};

}  // namespace ozmir::test
