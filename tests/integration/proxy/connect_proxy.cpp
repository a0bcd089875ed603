/*
 * Runs a small HTTP CONNECT proxy on a loopback port. One accept thread gives each client a worker
 * thread, which reads request heads, checks credentials if any are set, connects to the target and
 * then relays bytes both ways. The mutex guards the socket list, the worker list and the tunnel
 * counts, which these threads and the destructor share. Destruction shuts the sockets down first,
 * so that blocked threads wake, and only then joins the workers.
 */
#include "connect_proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/windows/winsock_init.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

#include "core/crypto.h"
#include "core/text.h"

namespace ozmir::test {
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr int kNoSignal = 0;
constexpr int kShutBoth = SD_BOTH;
void closeSocket(SocketHandle s) { ::closesocket(static_cast<SOCKET>(s)); }
int pollSockets(pollfd* fds, unsigned long n) { return ::WSAPoll(fds, n, -1); }
std::string socketError() { return "socket error " + std::to_string(::WSAGetLastError()); }
#else
using NativeSocket = int;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
void closeSocket(SocketHandle s) { ::close(static_cast<int>(s)); }
// The timeout of -1 waits without limit, so an idle relay ends only when something happens on one
// of its sockets.
int pollSockets(pollfd* fds, nfds_t n) { return ::poll(fds, n, -1); }
std::string socketError() { return std::strerror(errno); }
#endif
NativeSocket native(SocketHandle s) { return static_cast<NativeSocket>(s); }

bool sendAll(SocketHandle fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::send(native(fd), data.data(), static_cast<int>(data.size()), kNoSignal);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request head, up to its blank line; empty at the end of data.
std::string readHead(SocketHandle fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n")) {
    // Reading single bytes keeps this from taking anything past the blank line: what follows a
    // CONNECT head belongs to the tunnel and must be left for relay. An overlong head gives the
    // same empty result as a closed connection.
    if (::recv(native(fd), &c, 1, 0) != 1 || head.size() > 16384) return {};
    head.push_back(c);
  }
  return head;
}

SocketHandle connectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  SocketHandle fd = kNoSocket;
  // A name can resolve to several addresses; the first that accepts a connection wins, and the
  // sockets of failed attempts are closed on the way.
  for (addrinfo* a = found; a && fd == kNoSocket; a = a->ai_next) {
    NativeSocket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == static_cast<NativeSocket>(-1)) continue;
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      closeSocket(static_cast<SocketHandle>(s));
      continue;
    }
    fd = static_cast<SocketHandle>(s);
  }
  freeaddrinfo(found);
  return fd;
}

// Copies both ways until either side ends.
void relay(SocketHandle a, SocketHandle b) {
  pollfd fds[2] = {{native(a), POLLIN, 0}, {native(b), POLLIN, 0}};
  const SocketHandle ends[2] = {a, b};
  char buf[16384];
  for (;;) {
    if (pollSockets(fds, 2) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also lead to recv, whose result then ends the relay; ignoring them
      // would make poll return at once, over and over.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !sendAll(ends[1 - i], std::string_view(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

// The first matching line wins, compared without regard to case. The request line passes through
// here too: "CONNECT host:443 HTTP/1.1" yields the name "connect host", which matches no header
// asked for.
std::string headerOf(const std::string& head, std::string_view name) {
  for (const auto& line : splitText(head, '\n')) {
    auto colon = line.find(':');
    if (colon != std::string::npos && toLowerAscii(trimSpace(line.substr(0, colon))) == toLowerAscii(name))
      return trimSpace(line.substr(colon + 1));
  }
  return {};
}

std::string base64Std(std::string_view bytes) {
  // Basic credentials use the standard alphabet with padding, so the two URL-safe characters are
  // swapped back and the length is filled to a multiple of 4: 4 input bytes make 6 digits and need
  // "==".
  std::string s = replaceAll(replaceAll(crypto::base64Url(bytes), "-", "+"), "_", "/");
  while (s.size() % 4) s.push_back('=');
  return s;
}

}  // namespace

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start(std::string credentials) {
#ifdef _WIN32
  if (!os::ensureWinsock()) return fail("proxy: Winsock did not start");
#endif
  std::unique_ptr<ConnectProxy> p(new ConnectProxy());
  p->credentials_ = std::move(credentials);
  NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == static_cast<NativeSocket>(-1)) return failf("proxy socket: {}", socketError());
  p->listener_ = static_cast<SocketHandle>(listener);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so the system picks a free one; getsockname writes it back into
  // addr for port_.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return failf("proxy listen: {}", socketError());
  p->port_ = ntohs(addr.sin_port);
  // Started last, once the listener is ready. The raw pointer stays valid because the destructor
  // joins this thread before the members go away.
  p->acceptor_ = std::thread([raw = p.get()] { raw->acceptLoop(); });
  return p;
}

ConnectProxy::~ConnectProxy() {
  // Set before the listener is shut down, so a client accepted in between is closed by acceptLoop
  // instead of getting a worker.
  stopping_ = true;
  ::shutdown(native(listener_), kShutBoth);
#ifdef _WIN32
  // Winsock's accept does not return on shutdown; closing the socket ends it.
  closeSocket(listener_);
  if (acceptor_.joinable()) acceptor_.join();
#else
  // Joined before the workers are collected, so none can be added afterwards. A start that failed
  // early has no thread to join.
  if (acceptor_.joinable()) acceptor_.join();
  closeSocket(listener_);
#endif
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Wakes every relay: pooled connections of the client would keep them.
    for (SocketHandle fd : sockets_) ::shutdown(native(fd), kShutBoth);
    // The threads are moved out and joined after the lock is released: serve takes the same mutex
    // to clean up, so joining under it would deadlock.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

std::string ConnectProxy::url() const {
  return "http://" + (credentials_.empty() ? "" : credentials_ + "@") + "127.0.0.1:" + std::to_string(port_);
}

// The key is the target exactly as the client wrote it, such as "host:443"; a target never reached
// gives 0.
int ConnectProxy::tunnelsTo(const std::string& hostPort) const {
  std::lock_guard lock(mu_);
  auto it = tunnels_.find(hostPort);
  return it == tunnels_.end() ? 0 : it->second;
}

void ConnectProxy::acceptLoop() {
  for (;;) {
    NativeSocket accepted = ::accept(native(listener_), nullptr, nullptr);
    if (accepted == static_cast<NativeSocket>(-1)) return;
    const auto client = static_cast<SocketHandle>(accepted);
    std::lock_guard lock(mu_);
    if (stopping_) {
      closeSocket(client);
      return;
    }
    // Listed before its worker starts, so the destructor's shutdown can reach it and the worker
    // finds the entry it has to close.
    sockets_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(SocketHandle client) {
  SocketHandle upstream = kNoSocket;
  for (;;) {
    std::string head = readHead(client);
    auto firstLine = splitText(head.substr(0, head.find("\r\n")), ' ');
    // An empty head from a closed client fails this test as well, which is how the loop ends when
    // a client leaves after a 407.
    if (firstLine.size() != 3 || firstLine[0] != "CONNECT") {
      (void)sendAll(client, "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      break;
    }
    const std::string& target = firstLine[1];
    if (!credentials_.empty() && headerOf(head, "Proxy-Authorization") != "Basic " + base64Std(credentials_)) {
      ++refused_;
      // The connection stays open for the request with credentials.
      if (!sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                           "realm=\"tests\"\r\nContent-Length: 0\r\n\r\n"))
        break;
      continue;
    }
    auto colon = target.rfind(':');
    upstream = colon == std::string::npos ? kNoSocket : connectTo(target.substr(0, colon), target.substr(colon + 1));
    if (upstream == kNoSocket) {
      (void)sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      break;
    }
    {
      std::lock_guard lock(mu_);
      // Counted only once the target is connected, and not lowered when the tunnel ends: the
      // number is a total, not the tunnels open now.
      ++tunnels_[target];
      sockets_.push_back(upstream);
    }
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(client, upstream);
    break;
  }
  // Closed by the destructor's shutdown or by either end; the descriptors
  // are closed here once, after the relay stopped using them.
  std::lock_guard lock(mu_);
  // Closing and erasing happen under one lock, because the system may reuse a closed descriptor's
  // number and a stale entry would let the destructor shut down an unrelated socket. Without an
  // upstream, only the client's entry matches.
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (*it == client || *it == upstream) {
      closeSocket(*it);
      it = sockets_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ozmir::test
