#include "bridge/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/arguments.h"
#include "bridge/assets.h"
#include "bridge/connection_stream.h"
#include "bridge/limits.h"
#include "bridge/security.h"
#include "core/channel.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "os/crypto.h"
#include "os/socket_wait.h"

namespace ozmir::bridge {
namespace {

using nlohmann::json;

// Whether the connection served by this thread got one of the places.
thread_local bool tConnectionAdmitted = false;

// One thread per connection: a sign-in call waits minutes and a transfer
// call hours, so a fixed pool could starve the progress polls. At most
// kMaxConnections are served at once. The places are given here, on the
// listening thread in the order connections were accepted: given on each
// connection's own thread, a connection accepted later could take the last
// place from one accepted earlier whose thread had not run yet.
class ThreadPerConnection : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(countsMu_);
    const bool admitted = served_ < kMaxConnections;
    if (admitted) ++served_;
    ++active_;
    std::thread([this, admitted, fn = std::move(fn)] {
      tConnectionAdmitted = admitted;
      fn();
      std::lock_guard l(countsMu_);
      if (admitted) --served_;
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(countsMu_);
    idle_.wait(lock, [&] { return active_ == 0; });
  }

private:
  std::mutex countsMu_;  // guards served_ and active_
  std::condition_variable idle_;
  int served_ = 0;  // connections holding a place
  int active_ = 0;  // threads running, the turned-away ones included
};

constexpr size_t kEventQueueCapacity = 4096;

// cpp-httplib's server with its connections read through ConnectionStream:
// one request per connection, those without a place answered 503, and no
// head or body beyond its limits.
class BridgeHttp : public httplib::Server {
public:
  // The library listens with room for 5 waiting connections: a burst of
  // requests from the page would wait for retransmissions, and connections
  // past the limit would hang instead of hearing 503 at once.
  void widenBacklog() { os::setListenBacklog(svr_sock_, kMaxConnections); }

private:
  bool process_and_close_socket(socket_t sock) override {
    if (!tConnectionAdmitted) {
      refuseBusy(sock);
      return false;
    }
    ConnectionStream strm(sock, {.read = std::chrono::seconds(read_timeout_sec_),
                                 .write = std::chrono::seconds(write_timeout_sec_)});
    bool closed = false;
    bool ok = process_request(strm, /*close_connection=*/true, closed,
                              [&strm](httplib::Request& req) { strm.headRead(bodyLimit(req.path)); });
    // A refused request's body was never read: let the answer reach the
    // sender before the connection goes.
    strm.drain();
    httplib::detail::close_socket(sock);
    return ok;
  }

  static void refuseBusy(socket_t sock) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ConnectionStream strm(sock, {.read = std::chrono::milliseconds(0), .write = std::chrono::seconds(1)});
    strm.write(kBusy.data(), kBusy.size());
    os::shutdownSocketWrites(sock);
    httplib::detail::close_socket(sock);
  }
};

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// A reply already written as JSON text goes out as it lies, between the
// envelope's two ends: copied into one body it would take its size again.
void sendPieces(httplib::Response& res, core::PiecedText text) {
  static constexpr std::string_view kOpen = "{\"result\":", kClose = "}";
  auto held = std::make_shared<core::PiecedText>(std::move(text));
  res.status = 200;
  res.set_content_provider(
      kOpen.size() + held->size() + kClose.size(), "application/json",
      [held](size_t offset, size_t length, httplib::DataSink& sink) {
        // Bytes [offset, offset + length) of the parts laid end to end.
        auto part = [&](std::string_view p) {
          if (length == 0) return true;
          if (offset >= p.size()) {
            offset -= p.size();
            return true;
          }
          const size_t n = std::min(p.size() - offset, length);
          const bool ok = sink.write(p.data() + offset, n);
          offset = 0;
          length -= n;
          return ok;
        };
        if (!part(kOpen)) return false;
        for (const auto& piece : held->pieces())
          if (!part(piece)) return false;
        return part(kClose);
      });
}

}  // namespace

ServerOptions serverOptionsFromEnvironment() {
  ServerOptions o;
  std::string port = core::envOrDefault("AV_BRIDGE_PORT", "");
  if (!port.empty()) {
    try {
      o.port = std::stoi(port);
    } catch (...) {
      o.port = 0;
    }
  }
  o.token = core::envOrDefault("AV_BRIDGE_TOKEN", "");
  return o;
}

struct Server::Impl {
  const Registry& registry;
  BridgeHttp http;
  std::thread listener;
  int port = 0;
  std::string token;

  std::mutex subscribersMu;  // guards subscribers
  std::list<std::shared_ptr<Channel<std::string>>> subscribers;
  std::atomic<bool> stopping{false};

  explicit Impl(const Registry& r) : registry(r) {}

  // Runs on the head alone: a sender without the right to be heard never
  // gets a byte of its body read.
  int refusal(const httplib::Request& req) const {
    return refusalBeforeBody({.path = req.path,
                              .host = req.get_header_value("Host"),
                              .origin = req.get_header_value("Origin"),
                              .token = req.get_header_value("X-Ozmir-Token"),
                              .contentLength = req.get_header_value("Content-Length"),
                              .transferEncoding = req.get_header_value("Transfer-Encoding")},
                             port, token);
  }

  httplib::Server::HandlerResponse refuseEarly(const httplib::Request& req, httplib::Response& res) const {
    int status = refusal(req);
    if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
    if (status == 401) sendJson(res, 401, json{{"error", "unauthorized"}});
    else {
      res.status = status;
      res.set_content(status == 403 ? "forbidden" : "refused", "text/plain");
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  void handleRpc(const httplib::Request& req, httplib::Response& res) {
    const std::string object = req.matches[1];
    const std::string method = req.matches[2];
    if (!registry.find(object, method)) {
      sendJson(res, 404, json{{"error", "unknown method " + object + "." + method}});
      return;
    }
    auto args = parseArguments(req.body);
    if (!args) {
      sendJson(res, 400, json{{"error", args.error().message()}});
      return;
    }
    auto outcome = *registry.call(object, method, *args);
    if (outcome && outcome->raw) {
      sendPieces(res, std::move(*outcome->raw));
    } else if (outcome) {
      sendJson(res, 200, json{{"result", std::move(outcome->value)}});
    } else if (outcome.error().kind == CallError::Kind::BadArguments) {
      sendJson(res, 400, json{{"error", "bad arguments for " + object + "." + method + ": " + outcome.error().text}});
    } else {
      sendJson(res, 200, json{{"error", outcome.error().text}});
    }
  }

  void handleEvents(const httplib::Request& req, httplib::Response& res) {
    if (!tokenMatches(req.get_param_value("token"), token)) {
      res.status = 401;
      return;
    }
    auto queue = std::make_shared<Channel<std::string>>(kEventQueueCapacity);
    {
      std::lock_guard lock(subscribersMu);
      subscribers.push_back(queue);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, queue](size_t, httplib::DataSink& sink) {
          if (stopping) return false;
          // A comment line every few seconds keeps the connection alive and
          // notices a page that went away.
          auto next = queue->takeFor(std::chrono::seconds(5));
          std::string chunk = next ? std::move(*next) : std::string(": keep-alive\n\n");
          if (queue->closed() && !next) return false;
          return sink.write(chunk.data(), chunk.size());
        },
        [this, queue](bool) {
          std::lock_guard lock(subscribersMu);
          subscribers.remove(queue);
        });
  }

  void handleAsset(const httplib::Request& req, httplib::Response& res) {
    auto asset = findAsset(req.path);
    if (!asset) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(asset->body), asset->contentType.c_str());
  }
};

Server::Server(const Registry& registry) : impl_(std::make_unique<Impl>(registry)) {}

Server::~Server() { stop(); }

Status Server::start(ServerOptions options) {
  Impl& s = *impl_;
  s.token = options.token.empty() ? crypto::randomToken(32) : options.token;
  s.http.new_task_queue = [] { return new ThreadPerConnection(); };
  s.http.set_payload_max_length(kMaxFileBody);
  s.http.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.refuseEarly(req, res); });
  // A sender that waits for "100 Continue" hears the refusal instead.
  s.http.set_expect_100_continue_handler([&s](const httplib::Request& req, httplib::Response& res) {
    if (s.refuseEarly(req, res) == httplib::Server::HandlerResponse::Unhandled) return 100;
    return res.status;
  });
  s.http.set_read_timeout(std::chrono::seconds(30));
  s.http.set_write_timeout(std::chrono::seconds(30));
  s.http.Post(R"(/rpc/([A-Za-z][A-Za-z0-9_]*)/([A-Za-z][A-Za-z0-9_]*))",
              [&s](const httplib::Request& req, httplib::Response& res) { s.handleRpc(req, res); });
  s.http.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) { s.handleEvents(req, res); });
  s.http.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handleAsset(req, res); });

  if (options.port > 0) {
    if (!s.http.bind_to_port("127.0.0.1", options.port)) return failf("failed to listen on 127.0.0.1:{}", options.port);
    s.port = options.port;
  } else {
    s.port = s.http.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) return fail("failed to listen on 127.0.0.1");
  }
  s.http.widenBacklog();
  s.listener = std::thread([&s] { s.http.listen_after_bind(); });
  OZ_LOG("[bridge] serving on 127.0.0.1:{}", s.port);
  return {};
}

int Server::pagesOpen() const {
  std::lock_guard lock(impl_->subscribersMu);
  return static_cast<int>(impl_->subscribers.size());
}

void Server::stop() {
  Impl& s = *impl_;
  if (s.stopping.exchange(true)) return;
  {
    std::lock_guard lock(s.subscribersMu);
    for (auto& q : s.subscribers) q->close();
  }
  s.http.stop();
  if (s.listener.joinable()) s.listener.join();
}

int Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }

std::string Server::pageUrl() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void Server::emit(std::string_view event, const nlohmann::json& data) {
  std::string chunk = "event: " + std::string(event) + "\ndata: " +
                      data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
  std::lock_guard lock(impl_->subscribersMu);
  for (auto& q : impl_->subscribers) {
    // A page that stopped reading must not hold up the backend.
    if (!q->offer(chunk)) OZ_LOG("[bridge] event queue full, dropping {} event", event);
  }
}

}  // namespace ozmir::bridge
