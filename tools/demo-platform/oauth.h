#pragma once
// OAuth 2.0 authorization-code grant with PKCE (S256 only) and refresh
// tokens, for one registered client. Codes are single-use and short-lived;
// a code presented twice also revokes the tokens it gave.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "behaviour.h"

namespace ozmir::demo {

// Query or form values; the same type as httplib::Params.
using Params = std::multimap<std::string, std::string>;

struct AuthorizeAnswer {
  int status = 200;
  std::string location;  // set for a redirect (302)
  std::string html;      // set for a page
};

struct TokenAnswer {
  int status = 200;
  nlohmann::json body;
};

class OAuth {
public:
  using Clock = std::chrono::steady_clock;

  OAuth(std::string clientId, std::chrono::seconds codeLifetime, Behaviour& behaviour)
      : clientId_(std::move(clientId)), codeLifetime_(codeLifetime), behaviour_(behaviour) {}

  // GET (decision empty: the approval page, or a code at once when
  // auto-approve is on) and POST of the approval page (true: approve).
  AuthorizeAnswer authorize(const Params& query, std::optional<bool> decision);
  // POST /oauth2/token with the decoded form.
  TokenAnswer token(const Params& form);
  bool accessTokenValid(std::string_view token) const;
  // From now on every token issued is appended to `file` (one JSON object
  // per line, "access_token" and "refresh_token"), so that a test can look
  // for them where they must never appear.
  void recordIssuedTokens(std::filesystem::path file);
  // Every access token issued so far stops working (refresh tokens stay).
  void expireAccessTokens();

private:
  struct CodeGrant {
    std::string clientId, redirectUri, challenge;
    Clock::time_point expires;
    bool used = false;
    uint64_t grantId = 0;
  };
  struct AccessGrant {
    Clock::time_point expires;
    uint64_t grantId = 0;
  };
  struct RefreshGrant {
    std::string clientId;
    uint64_t grantId = 0;
  };

  TokenAnswer exchangeCode(const Params& form);
  TokenAnswer refresh(const Params& form);
  // Issues an access token (and a refresh token unless `keepRefresh` names
  // the one to keep) under grantsMu_.
  nlohmann::json issueLocked(const std::string& clientId, uint64_t grantId, const std::string* keepRefresh);
  void revokeGrantLocked(uint64_t grantId);

  const std::string clientId_;
  const std::chrono::seconds codeLifetime_;
  std::filesystem::path issuedFile_;  // set before the server starts
  Behaviour& behaviour_;

  mutable std::mutex grantsMu_;  // guards codes_, access_, refresh_, nextGrant_
  std::unordered_map<std::string, CodeGrant> codes_;
  std::unordered_map<std::string, AccessGrant> access_;
  std::unordered_map<std::string, RefreshGrant> refresh_;
  uint64_t nextGrant_ = 1;
};

}  // namespace ozmir::demo
