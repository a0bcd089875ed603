/*
 * Helpers for sockets that the caller owns: waiting with a time-out, changing the backlog, ending
 * the sending side and reading an address. None of them closes the socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "os/socket_wait.h"

namespace ozmir::os {
namespace {

bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  while (rc < 0 && errno == EINTR);
  // A hang-up or error counts as ready, so the caller goes on to its read or write and meets the
  // real error there.
  return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

}  // namespace

bool waitSocketReadable(NativeSocket sock, std::chrono::milliseconds timeout) { return waitFor(sock, POLLIN, timeout); }

bool waitSocketWritable(NativeSocket sock, std::chrono::milliseconds timeout) { return waitFor(sock, POLLOUT, timeout); }

// Calling listen again on a listening socket replaces its backlog.
void setListenBacklog(NativeSocket listening, int backlog) { ::listen(listening, backlog); }

// Closes one direction only: the peer sees the end of the stream, while this side can still
// receive.
void shutdownSocketWrites(NativeSocket sock) { ::shutdown(sock, SHUT_WR); }

// Leaves ip empty and port 0 if the query fails or the socket is neither IPv4 nor IPv6.
void socketAddress(NativeSocket sock, bool peer, std::string& ip, int& port) {
  ip.clear();
  port = 0;
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text))) ip = text;
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text))) ip = text;
    port = ntohs(a->sin6_port);
  }
}

}  // namespace ozmir::os
