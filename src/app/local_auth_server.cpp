/*
 * Serves the sign-in callback on a thread of its own and hands at most one code to the caller
 * waiting for it. The constructor starts serving at once, but codes are dropped until acceptCodes
 * is called, so that call must come before the browser opens. A callback's code goes through
 * deliver into codes_, where waitForCode takes it; cancel wakes the waiter instead, and both
 * cancel and the destructor end in stop.
 */
#include "app/local_auth_server.h"

#include <httplib.h>

#include "core/logger.h"

namespace ozmir::app {

LocalAuthServer::LocalAuthServer(std::shared_ptr<ShellContext> ctx, int port, WorkerGroup& workers)
    : ctx_(std::move(ctx)), port_(port), workers_(workers), http_(std::make_unique<httplib::Server>()) {
  http_->set_read_timeout(std::chrono::seconds(3));
  http_->set_write_timeout(std::chrono::seconds(3));
  http_->set_keep_alive_timeout(2);
  // A browser keeps its connection open; the server closes each after its
  // answer so that stopping never waits for an idle connection.
  http_->set_keep_alive_max_count(1);
  http_->Get("/callback", [this](const httplib::Request& req, httplib::Response& res) {
    std::string code = req.get_param_value("code");
    if (!code.empty()) {
      res.status = 200;
      res.set_content("Received code. You can close this window now.\n", "text/plain; charset=utf-8");
      deliver(code);
      return;
    }
    std::string error = req.get_param_value("error");
    res.status = 400;
    if (!error.empty()) res.set_content("Authorization error: " + error + "\n", "text/plain; charset=utf-8");
    else res.set_content("No authorization code received.\n", "text/plain; charset=utf-8");
  });
  // Started in the body because callbacks use codes_ and the flags, which are declared after
  // serving_ and must exist first.
  serving_ = std::thread([this] {
    const std::string address = "localhost:" + std::to_string(port_);
    if (!http_->bind_to_port("localhost", port_)) {
      OZ_LOG("[localAuthServer] HTTP server error: listen tcp {}: bind: address already in use\n", address);
      finished_ = true;
      return;
    }
    OZ_LOG("[localAuthServer] Listening on {}\n", address);
    if (!stopping_) http_->listen_after_bind();
    finished_ = true;
  });
}

LocalAuthServer::~LocalAuthServer() { stop(); }

void LocalAuthServer::acceptCodes() {
  std::lock_guard lock(stateMu_);
  accepting_ = true;
}

void LocalAuthServer::deliver(const std::string& code) {
  {
    std::lock_guard lock(stateMu_);
    if (!accepting_) {
      OZ_LOG("[localAuthServer] Dropped an authorization code (***, {} characters) that arrived before this sign-in "
             "opened the browser",
             code.size());
      return;
    }
    if (cancelled_ || delivered_) return;
    delivered_ = true;
    codes_.offer(code);
    codes_.close();
  }
  // The task captures ctx_ and not this, so it does not depend on the server still being there
  // when it runs.
  if (ctx_) workers_.start([ctx = ctx_](std::stop_token) { ctx->raiseWindow(); });
}

Result<std::string> LocalAuthServer::waitForCode(std::chrono::milliseconds limit) {
  auto code = codes_.takeFor(limit, cancelSignal_.get_token());
  // Tested before the code, so a cancel wins even when a code was taken at the same moment.
  if (cancelSignal_.stop_requested()) return fail("OAuth flow cancelled by user", ErrorKind::Cancelled);
  if (code) return *code;
  if (codes_.closed()) return fail("channel closed, no code received");
  return fail("timeout waiting for authorization code", ErrorKind::Timeout);
}

void LocalAuthServer::cancel() {
  {
    std::lock_guard lock(stateMu_);
    if (cancelled_) return;
    cancelled_ = true;
    // Signalled before the channel closes, so a waiter woken by the close reports a cancel and not
    // a closed channel.
    cancelSignal_.request_stop();
    if (!delivered_) {
      delivered_ = true;
      codes_.close();
    }
  }
  // Called without stateMu_: stop() waits for the serving thread to leave, and a callback still in
  // deliver() may need that mutex.
  stop();
}

void LocalAuthServer::stop(std::chrono::milliseconds) {
  stopping_ = true;
  // The flow and a cancel may both stop the server; one of them joins.
  std::lock_guard lock(stopMu_);
  // A second caller finds the thread already joined and returns; the serving thread returns too,
  // as a thread cannot join itself.
  if (!serving_.joinable() || serving_.get_id() == std::this_thread::get_id()) return;
  // The server may still be between bind and listen: keep asking until the
  // serving thread has left.
  while (!finished_) {
    http_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  serving_.join();
}

}  // namespace ozmir::app
