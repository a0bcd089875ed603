// The instance messages over Winsock on 127.0.0.1. Sockets are created
// without inheritance so a child process never keeps the port open.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

#include "os/loopback.h"
#include "os/windows/winsock_init.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace {

// The default argument is evaluated at the call, so build the error before closesocket or another
// Winsock call can replace the code.
Error sockError(const char* what, int code = WSAGetLastError()) {
  return Error(std::string(what) + ": " + lastErrorText(static_cast<DWORD>(code)));
}

sockaddr_in loopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A hang-up or socket error also counts as ready, so that the caller's next socket call reports
// it. A timeout and a failed poll both give false. WSAPoll takes a negative timeout as endless, so
// callers with a deadline test the time left first.
bool waitFor(SOCKET s, short events, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{s, events, 0};
  int rc = WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
  return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

Result<SOCKET> newSocket() {
  if (!ensureWinsock()) return fail("Winsock could not start");
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(sockError("socket"));
  // Calls on the socket now return at once; the waiting is done in waitFor, where it can be
  // limited.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return s;
}

// The deadline covers the whole text, not each send. The time left is cut to whole milliseconds,
// so less than 1 ms counts as timed out.
Status writeAll(SOCKET s, std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!text.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitFor(s, POLLWRNORM, left)) return fail("write: timed out");
    int n = ::send(s, text.data(), static_cast<int>(text.size()), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return std::unexpected(sockError("write"));
    }
    // send may take only a part: if 4000 of 10000 bytes are accepted, the next round offers the
    // remaining 6000.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Owns the socket and closes it on destruction. The socket must be non-blocking, or recv and send
// could outlast the timeouts.
class WinConnection final : public LoopbackConnection {
public:
  explicit WinConnection(SOCKET s) : s_(s) {}
  ~WinConnection() override { ::closesocket(s_); }

  // Returns the text before the first newline. Bytes that came after it are dropped with the local
  // buffer, so a later call does not see them. On a timeout the partial line is dropped too.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout, size_t maxBytes) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char buf[4096];
    while (line.size() < maxBytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !waitFor(s_, POLLRDNORM, left)) return std::nullopt;
      int n = ::recv(s_, buf, sizeof buf, 0);
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      // The peer closed or the read failed: what has arrived counts as the line even without a
      // newline, and nothing at all gives nullopt.
      if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
      line.append(buf, static_cast<size_t>(n));
      if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    }
    // Reached when maxBytes or more came without a newline; the surplus is cut off.
    return line.substr(0, maxBytes);
  }

  Status write(std::string_view text, std::chrono::milliseconds timeout) override { return writeAll(s_, text, timeout); }

private:
  SOCKET s_;
};

// On success the caller owns the socket; the failure paths after its creation close it through
// failWith.
Result<SOCKET> connectLoopback(int port, std::chrono::milliseconds connectTimeout) {
  SOCKET s = OZ_TRY(newSocket());
  auto failWith = [s](Error e) {
    ::closesocket(s);
    return std::unexpected(std::move(e));
  };
  sockaddr_in addr = loopbackAddress(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    // WSAEWOULDBLOCK only says the connection is under way. The socket turns writable once it is
    // settled, and SO_ERROR then holds the outcome, 0 for success.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return failWith(sockError("connect"));
    if (!waitFor(s, POLLWRNORM, connectTimeout)) return failWith(Error("connect: timed out"));
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err) return failWith(sockError("connect", err));
  }
  return s;
}

// close() only sets a flag, which accept() on another thread notices within about 200 ms. The
// socket itself is closed in the destructor, which does not wait for accept(), so accept() must
// have returned before the listener is destroyed.
class WinListener final : public LoopbackListener {
public:
  WinListener(SOCKET s, int port) : s_(s), port_(port) {}
  ~WinListener() override {
    close();
    ::closesocket(s_);
  }
  int port() const override { return port_; }

  Result<std::unique_ptr<LoopbackConnection>> accept() override {
    while (!closed_) {
      if (!waitFor(s_, POLLRDNORM, std::chrono::milliseconds(200))) continue;
      SOCKET c = ::accept(s_, nullptr, nullptr);
      if (c != INVALID_SOCKET) {
        // accept has no flag against inheritance, so it is cleared on the new handle right away.
        SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        ioctlsocket(c, FIONBIO, &nonBlocking);
        return std::unique_ptr<LoopbackConnection>(std::make_unique<WinConnection>(c));
      }
      int e = WSAGetLastError();
      // These codes concern a single client, such as one that gave up before it was accepted; the
      // listener keeps going.
      if (e != WSAEWOULDBLOCK && e != WSAECONNRESET && e != WSAEINTR) return std::unexpected(sockError("accept", e));
    }
    return fail("listener closed");
  }

  void close() override { closed_ = true; }

private:
  SOCKET s_;
  int port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

// Port 0 lets the system choose a free port; port() then tells which one.
Result<std::unique_ptr<LoopbackListener>> listenLoopback(int port) {
  SOCKET s = OZ_TRY(newSocket());
  // Another program may not take over a port this instance listens on.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr = loopbackAddress(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR || ::listen(s, 16) == SOCKET_ERROR) {
    Error e = sockError("failed to listen");
    ::closesocket(s);
    return std::unexpected(e);
  }
  // Reads the bound address back, since with port 0 the real number is known only after bind.
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<LoopbackListener>(std::make_unique<WinListener>(s, ntohs(addr.sin_port)));
}

// Does not wait for a reply; conn closes the socket on return, whether or not the write succeeded.
Status sendLoopback(int port, std::string_view text, std::chrono::milliseconds connectTimeout,
                    std::chrono::milliseconds writeTimeout) {
  SOCKET s = OZ_TRY(connectLoopback(port, connectTimeout));
  WinConnection conn(s);
  return conn.write(text, writeTimeout);
}

Result<std::string> askLoopback(int port, std::string_view question, std::chrono::milliseconds connectTimeout,
                                std::chrono::milliseconds answerTimeout) {
  SOCKET s = OZ_TRY(connectLoopback(port, connectTimeout));
  WinConnection conn(s);
  // answerTimeout applies to the write and again to the read: with 1 s to connect and 2 s to
  // answer, the call can take about 5 s.
  OZ_CHECK(conn.write(question, answerTimeout));
  auto answer = conn.readLine(answerTimeout, 4096);
  if (!answer) return fail("no answer");
  return *answer;
}

}  // namespace ozmir::os
