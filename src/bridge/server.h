#pragma once
// The loopback HTTP server through which the page reaches the bound objects:
//   POST /rpc/<Object>/<Method>  (X-Ozmir-Token, JSON array body)
//   GET  /events?token=...       (Server-Sent Events)
//   GET  /...                    (the embedded front-end)
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/registry.h"
#include "core/result.h"

namespace ozmir::bridge {

struct ServerOptions {
  int port = 0;        // 0: any free port
  std::string token;   // empty: 32 random bytes, base64url
};

// AV_BRIDGE_PORT and AV_BRIDGE_TOKEN, when set.
ServerOptions serverOptionsFromEnvironment();

class Server {
public:
  explicit Server(const Registry& registry);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and serves on a background thread.
  Status start(ServerOptions options);
  void stop();

  int port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/#token=TOKEN — the token stays in the fragment so
  // it is never sent in a request line or logged.
  std::string pageUrl() const;

  // Delivers an event to every connected page.
  void emit(std::string_view event, const nlohmann::json& data);
  // Pages following the program's events now.
  int pagesOpen() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ozmir::bridge
