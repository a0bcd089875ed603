#pragma once
// The sign-in callback server on http://localhost:PORT/callback, for
// platforms that redirect to a local address instead of the deep link.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/channel.h"
#include "core/result.h"
#include "core/shell_context.h"
#include "core/worker_group.h"

namespace httplib {
class Server;
}

namespace ozmir::app {

class LocalAuthServer {
public:
  // `workers` raises the window when a code came; it belongs to the owner
  // of the flow and outlives the server.
  LocalAuthServer(std::shared_ptr<ShellContext> ctx, int port, WorkerGroup& workers);
  ~LocalAuthServer();

  // From now on a callback's code is this flow's; one that came earlier
  // belongs to an abandoned round and is dropped.
  void acceptCodes();

  // The code, or why none came: "OAuth flow cancelled by user",
  // "timeout waiting for authorization code", "channel closed, no code received".
  Result<std::string> waitForCode(std::chrono::milliseconds limit);
  void cancel();
  // Shuts the server down within `grace`.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

  int port() const { return port_; }

private:
  void deliver(const std::string& code);

  std::shared_ptr<ShellContext> ctx_;
  int port_;
  WorkerGroup& workers_;
  std::unique_ptr<httplib::Server> http_;
  std::thread serving_;
  Channel<std::string> codes_{1};
  std::mutex stateMu_;  // guards accepting_, cancelled_ and delivered_
  bool accepting_ = false;
  bool cancelled_ = false;
  bool delivered_ = false;
  std::stop_source cancelSignal_;
  std::mutex stopMu_;  // serialises stop(): one caller joins the serving thread
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace ozmir::app
