/*
 * Connects HTTP requests to the platform's parts. installGuards() sets a handler that runs before
 * routing: it applies injected faults, then demands a valid access token for API paths, so routes
 * registered under /api by other functions sit behind it as well. It also adds the control, echo
 * and redirect endpoints, while registerOAuthRoutes() translates between requests and the OAuth
 * object's answers. The handlers hold the Platform by reference, so it must outlive the server and
 * have its oauth member set before requests arrive.
 */
#include "server.h"

#include <cstdio>
#include <thread>

#include "core/crypto.h"
#include "core/text.h"
#include "platform/url_text.h"

namespace ozmir::demo {
namespace {

using nlohmann::json;

// The slash matters: "/apix" does not count as an API path and needs no token.
bool isApiPath(const std::string& path) { return path == "/api" || path.starts_with("/api/"); }

bool fromLoopback(const httplib::Request& req) {
  // The last form is how an IPv6 socket that also accepts IPv4 reports a local IPv4 peer. The
  // comparison is by exact text, so other addresses of the loopback range do not match.
  return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr == "::ffff:127.0.0.1";
}

// The scheme name matches in any case, but the token is cut from the original header because its
// own case counts. A missing header or another scheme gives empty text, which the guard looks up
// like any token.
std::string bearerToken(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() < 7 || toLowerAscii(h.substr(0, 7)) != "bearer ") return {};
  return trimSpace(h.substr(7));
}

bool formBody(const httplib::Request& req) {
  // A search rather than an equality test, since the header may carry a charset after the type.
  return containsText(toLowerAscii(req.get_header_value("Content-Type")), "application/x-www-form-urlencoded");
}

// The multimap keeps repeated names, which OAuth needs in order to refuse them.
Params toParams(const platform::QueryValues& values) {
  Params p;
  for (const auto& [k, v] : values) p.emplace(k, v);
  return p;
}

void sendAuthorize(httplib::Response& res, const AuthorizeAnswer& a) {
  res.status = a.status;
  if (!a.location.empty()) res.set_header("Location", a.location);
  res.set_content(a.html.empty() ? std::string("redirecting\n") : a.html, "text/html; charset=utf-8");
  // The redirect may carry an authorization code, which must not stay in a cache.
  res.set_header("Cache-Control", "no-store");
}

void handleControl(const httplib::Request& req, httplib::Response& res, Platform& p) {
  if (!fromLoopback(req)) return sendError(res, 403, "control is only open to loopback");
  if (!crypto::constantTimeEquals(req.get_header_value("X-Control-Secret"), p.controlSecret))
    return sendError(res, 403, "wrong control secret");
  if (req.method == "POST") {
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so the next
    // check covers it too.
    json change = json::parse(req.body, nullptr, false);
    if (!change.is_object()) return sendError(res, 400, "the body must be a JSON object");
    bool expire = false;
    // This key concerns the OAuth tables, not the behaviour, so it is taken out before the rest is
    // applied. Tokens are expired only after the change was accepted: a refused change leaves them
    // working.
    if (change.contains("expire_tokens")) {
      if (!change["expire_tokens"].is_boolean()) return sendError(res, 400, "expire_tokens must be true or false");
      expire = change["expire_tokens"].get<bool>();
      change.erase("expire_tokens");
    }
    if (auto st = p.behaviour.apply(change); !st) return sendError(res, 400, st.error().message());
    if (expire) p.oauth->expireAccessTokens();
  }
  // A GET arrives here directly; a POST gets the state as it is after its change.
  sendJSON(res, 200, p.behaviour.toJSON());
}

}  // namespace

void sendJSON(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, std::string_view message) {
  sendJSON(res, status, json{{"error", message}});
}

void installGuards(httplib::Server& server, Platform& p) {
  server.set_pre_routing_handler([&p](const httplib::Request& req, httplib::Response& res) {
    // Comes first so that a fault on "/" cannot block the endpoint that changes the faults.
    if (req.path == "/__control") return httplib::Server::HandlerResponse::Unhandled;
    // Faults come before the token check, so they also hit requests without a token and paths
    // outside the API. With delay 200 and status 503 the client waits 200 ms and gets the 503;
    // with a delay alone the request then goes on as usual.
    if (auto fault = p.behaviour.takeFault(req.path)) {
      if (fault->delayMs > 0) p.behaviour.pause(std::chrono::milliseconds(fault->delayMs));
      if (fault->status != 0) {
        sendError(res, fault->status, "injected fault");
        // The request's body is left unread here: the connection must not
        // carry another request, or that body would be read as its start.
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // Runs before routing, so without a valid token an unknown API path answers 401, not 404.
    if (isApiPath(req.path) && !p.oauth->accessTokenValid(bearerToken(req))) {
      res.set_header("WWW-Authenticate", "Bearer realm=\"arvello\", error=\"invalid_token\"");
      sendError(res, 401, "invalid or missing access token");
      res.set_header("Connection", "close");  // the body is left unread, as above
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/__control", [&p](const httplib::Request& req, httplib::Response& res) { handleControl(req, res, p); });
  server.Post("/__control", [&p](const httplib::Request& req, httplib::Response& res) { handleControl(req, res, p); });

  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A body means a handler has already described the error; only bare statuses, such as that of
    // an unmatched path, are filled in.
    if (!res.body.empty()) return;
    if (isApiPath(req.path)) sendError(res, res.status, res.status == 404 ? "not found" : "request failed");
    else res.set_content(res.status == 404 ? "not found\n" : "request failed\n", "text/plain; charset=utf-8");
  });

  // The exception's own text is not passed to the client.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    sendError(res, 500, "internal error");
  });

  if (p.options.verbose) {
    // Paths only: queries and bodies may hold codes and tokens.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  }

  // Client checks: what arrived (method, headers, body), and a chain of N
  // redirects ending in 200.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    json headers = json::object();
    // Names are lowered so that a test can look them up in one spelling. Of a repeated header only
    // the last value visited remains.
    for (const auto& [k, v] : req.headers) headers[toLowerAscii(k)] = v;
    sendJSON(res, 200, {{"method", req.method}, {"path", req.path}, {"headers", headers}, {"body", req.body}});
  };
  server.Get("/__echo", echo);
  server.Post("/__echo", echo);
  server.Put("/__echo", echo);
  // The number counts down: "/__redirect/2" leads to 1, then to 0, which answers 200 after two
  // redirects.
  server.Get(R"(/__redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int left = std::stoi(req.matches[1].str());
    if (left <= 0) return sendJSON(res, 200, {{"redirects", "done"}});
    res.set_redirect("/__redirect/" + std::to_string(left - 1), 302);
  });

  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Arvello</title><h1>Arvello demo platform</h1>\n", "text/html; charset=utf-8");
  });
}

void registerOAuthRoutes(httplib::Server& server, Platform& p) {
  server.Get("/oauth2/authorize", [&p](const httplib::Request& req, httplib::Response& res) {
    sendAuthorize(res, p.oauth->authorize(req.params, std::nullopt));
  });
  // The approval page's form.
  server.Post("/oauth2/authorize", [&p](const httplib::Request& req, httplib::Response& res) {
    if (!formBody(req)) return sendError(res, 400, "form body expected");
    // Parsed from the body alone, so values in the POST's query string play no part.
    Params form = toParams(platform::parseQuery(req.body));
    auto decision = form.find("decision");
    // Anything but "approve", a missing decision included, counts as a refusal. Passing true or
    // false, never an empty decision, keeps authorize() from showing the page again.
    bool approve = decision != form.end() && decision->second == "approve";
    form.erase("decision");
    sendAuthorize(res, p.oauth->authorize(form, approve));
  });
  server.Post("/oauth2/token", [&p](const httplib::Request& req, httplib::Response& res) {
    // A wrong content type is answered in the same JSON form as OAuth's own errors, so clients
    // need only one way to read them.
    TokenAnswer a = formBody(req)
                        ? p.oauth->token(toParams(platform::parseQuery(req.body)))
                        : TokenAnswer{400, json{{"error", "invalid_request"},
                                                {"error_description", "application/x-www-form-urlencoded body expected"}}};
    sendJSON(res, a.status, a.body);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
  });
}

}  // namespace ozmir::demo
