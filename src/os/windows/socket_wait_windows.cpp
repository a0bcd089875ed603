/*
 * Waits on sockets and sets or reads their state through Winsock, casting NativeSocket to SOCKET
 * for each call. Both waits go through one WSAPoll helper and differ only in the event they ask
 * for.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/socket_wait.h"

namespace ozmir::os {
namespace {

bool waitFor(NativeSocket sock, short events, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{static_cast<SOCKET>(sock), events, 0};
  int rc = WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
  // A hang-up or error also counts as ready, so that the caller's next read or write meets it at
  // once instead of waiting out the timeout. A timeout (0) and a failed poll (-1) both give false.
  return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

}  // namespace

bool waitSocketReadable(NativeSocket sock, std::chrono::milliseconds timeout) { return waitFor(sock, POLLRDNORM, timeout); }

bool waitSocketWritable(NativeSocket sock, std::chrono::milliseconds timeout) { return waitFor(sock, POLLWRNORM, timeout); }

void setListenBacklog(NativeSocket listening, int backlog) { ::listen(static_cast<SOCKET>(listening), backlog); }

// Only the sending half closes: the peer reads end of stream, while this side can still receive.
void shutdownSocketWrites(NativeSocket sock) { ::shutdown(static_cast<SOCKET>(sock), SD_SEND); }

// Clears both outputs first, so a failed look-up or another address family leaves an empty ip and
// port 0.
void socketAddress(NativeSocket sock, bool peer, std::string& ip, int& port) {
  ip.clear();
  port = 0;
  sockaddr_storage addr{};
  int len = sizeof(addr);
  int rc = peer ? ::getpeername(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&addr), &len);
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
