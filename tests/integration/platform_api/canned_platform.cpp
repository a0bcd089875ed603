/*
 * Runs an HTTP or HTTPS server on a loopback port that replies from a table keyed by method and
 * path. Both start functions only choose the server and leave the rest to run(), which installs
 * one handler, binds and starts the accept thread. The handler runs on the server's threads while
 * the test changes answers and holds from its own, so they share the tables under one mutex. A
 * request is counted first, then held if its path is held, and only then answered.
 */
#include "canned_platform.h"

#include <chrono>

#include <httplib.h>

namespace ozmir::test {

Result<std::unique_ptr<CannedPlatform>> CannedPlatform::startHttps(const std::filesystem::path& demoDataDir) {
  std::unique_ptr<CannedPlatform> cp(new CannedPlatform());
  auto cert = (demoDataDir / "server.pem").string();
  auto key = (demoDataDir / "server.key").string();
  auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server->is_valid()) return failf("cannot load the certificate {} with its key", cert);
  cp->server_ = std::move(server);
  return run(std::move(cp));
}

Result<std::unique_ptr<CannedPlatform>> CannedPlatform::startHttp() {
  std::unique_ptr<CannedPlatform> cp(new CannedPlatform());
  cp->server_ = std::make_unique<httplib::Server>();
  return run(std::move(cp));
}

Result<std::unique_ptr<CannedPlatform>> CannedPlatform::run(std::unique_ptr<CannedPlatform> cp) {
  // The raw pointer stays valid when the unique_ptr is moved to the caller, because the object
  // itself does not move.
  CannedPlatform* self = cp.get();
  auto handle = [self](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(self->mu_);
    ++self->hits_[req.path];
    if (self->holding_ && req.path == self->heldPath_) {
      ++self->waiting_[req.path];
      // Waiting gives up the mutex, so the test can still call answer(), waiting() or release().
      // The answer is looked up afterwards, so one set during the hold is the one sent.
      self->released_.wait_for(lock, std::chrono::seconds(30), [self] { return !self->holding_; });
      --self->waiting_[req.path];
    }
    auto it = self->answers_.find(req.method + " " + req.path);
    if (it == self->answers_.end()) {
      res.status = 404;
      res.set_content(R"({"error":"not found"})", "application/json");
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, it->second.contentType.c_str());
  };
  // One request per connection: the client's pooled connections would
  // otherwise keep the server's workers (and its stop) waiting.
  cp->server_->set_keep_alive_max_count(1);
  cp->server_->Get(".*", handle);
  cp->server_->Post(".*", handle);
  cp->port_ = cp->server_->bind_to_any_port("127.0.0.1");
  if (cp->port_ <= 0) return fail("cannot bind a loopback port");
  // The socket listens from the bind on; connections wait for the accept loop.
  cp->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
  return cp;
}

CannedPlatform::~CannedPlatform() {
  // Held requests must be woken first, or stopping would wait for their handlers until the 30
  // seconds ran out. The join comes last, since listening ends only after stop(); without a
  // started thread there is nothing to join.
  release();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string CannedPlatform::host() const { return "127.0.0.1:" + std::to_string(port_); }

void CannedPlatform::answer(const std::string& method, const std::string& path, int status, std::string body,
                            std::string contentType) {
  std::lock_guard lock(mu_);
  answers_[method + " " + path] = Answer{status, std::move(body), std::move(contentType)};
}

void CannedPlatform::hold(const std::string& path) {
  std::lock_guard lock(mu_);
  heldPath_ = path;
  holding_ = true;
}

void CannedPlatform::release() {
  {
    // The flag changes under the mutex so that a handler between its check and its wait cannot
    // miss the wake-up.
    std::lock_guard lock(mu_);
    holding_ = false;
  }
  released_.notify_all();
}

int CannedPlatform::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

int CannedPlatform::waiting(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = waiting_.find(path);
  return it == waiting_.end() ? 0 : it->second;
}

}  // namespace ozmir::test
