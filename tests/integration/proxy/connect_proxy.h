#pragma once
// A proxy on 127.0.0.1 that opens HTTPS tunnels (CONNECT) and nothing else,
// for the tests of the program's proxy: it counts the tunnels it opened and
// to which host:port, and may ask for Basic credentials first, as a company
// proxy does.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"

namespace ozmir::test {

// A socket on every system (a descriptor, or Winsock's SOCKET).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

class ConnectProxy {
public:
  // `credentials` "user:password": a CONNECT without them is answered 407.
  static Result<std::unique_ptr<ConnectProxy>> start(std::string credentials = "");
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", with the credentials when it asks for them.
  std::string url() const;
  // Tunnels opened to "host:port" so far.
  int tunnelsTo(const std::string& hostPort) const;
  // CONNECTs refused for missing or wrong credentials.
  int refused() const { return refused_; }

private:
  ConnectProxy() = default;
  void acceptLoop();
  void serve(SocketHandle client);

  SocketHandle listener_ = kNoSocket;
  int port_ = 0;
  std::string credentials_;
  std::atomic<int> refused_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;  // guards tunnels_, sockets_ and workers_
  std::map<std::string, int> tunnels_;
  std::vector<SocketHandle> sockets_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace ozmir::test
