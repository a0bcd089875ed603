#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/crypto.h"
#include "core/text.h"

namespace ozmir::test {
namespace {

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request head, up to its blank line; empty at the end of data.
std::string readHead(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n")) {
    if (::recv(fd, &c, 1, 0) != 1 || head.size() > 16384) return {};
    head.push_back(c);
  }
  return head;
}

int connectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Copies both ways until either side ends.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

std::string headerOf(const std::string& head, std::string_view name) {
  for (const auto& line : splitText(head, '\n')) {
    auto colon = line.find(':');
    if (colon != std::string::npos && toLowerAscii(trimSpace(line.substr(0, colon))) == toLowerAscii(name))
      return trimSpace(line.substr(colon + 1));
  }
  return {};
}

std::string base64Std(std::string_view bytes) {
  std::string s = replaceAll(replaceAll(crypto::base64Url(bytes), "-", "+"), "_", "/");
  while (s.size() % 4) s.push_back('=');
  return s;
}

}  // namespace

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start(std::string credentials) {
  std::unique_ptr<ConnectProxy> p(new ConnectProxy());
  p->credentials_ = std::move(credentials);
  p->listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (p->listener_ < 0) return failf("proxy socket: {}", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(p->listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(p->listener_, 64) != 0 ||
      ::getsockname(p->listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return failf("proxy listen: {}", std::strerror(errno));
  p->port_ = ntohs(addr.sin_port);
  p->acceptor_ = std::thread([raw = p.get()] { raw->acceptLoop(); });
  return p;
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Wakes every relay: pooled connections of the client would keep them.
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

std::string ConnectProxy::url() const {
  return "http://" + (credentials_.empty() ? "" : credentials_ + "@") + "127.0.0.1:" + std::to_string(port_);
}

int ConnectProxy::tunnelsTo(const std::string& hostPort) const {
  std::lock_guard lock(mu_);
  auto it = tunnels_.find(hostPort);
  return it == tunnels_.end() ? 0 : it->second;
}

void ConnectProxy::acceptLoop() {
  for (;;) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(client);
      return;
    }
    sockets_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  int upstream = -1;
  for (;;) {
    std::string head = readHead(client);
    auto firstLine = splitText(head.substr(0, head.find("\r\n")), ' ');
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
    upstream = colon == std::string::npos ? -1 : connectTo(target.substr(0, colon), target.substr(colon + 1));
    if (upstream < 0) {
      (void)sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      break;
    }
    {
      std::lock_guard lock(mu_);
      ++tunnels_[target];
      sockets_.push_back(upstream);
    }
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(client, upstream);
    break;
  }
  // Closed by the destructor's shutdown or by either end; the descriptors
  // are closed here once, after the relay stopped using them.
  std::lock_guard lock(mu_);
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (*it == client || *it == upstream) {
      ::close(*it);
      it = sockets_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ozmir::test
