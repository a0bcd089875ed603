#pragma once
// The requests the sign-in and the token upkeep send to the platform: the
// form POST to its token endpoint (code exchange, refresh) and the account
// read that proves a token works.
#include <chrono>
#include <string_view>

#include "platform/http_client.h"
#include "platform/url_text.h"

namespace ozmir::auth {

// POST https://<platform>/oauth2/token with `form` url-encoded, the
// program's User-Agent and `timeout`. `platform` is a checked host[:port].
platform::HttpRequest tokenRequest(std::string_view platform, const platform::QueryValues& form,
                                   std::chrono::milliseconds timeout);

// GET https://<platform>/api/account with `token` as bearer.
platform::HttpRequest accountRequest(std::string_view platform, std::string_view token,
                                     std::chrono::milliseconds timeout);

}  // namespace ozmir::auth
