#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os/loopback.h"

namespace ozmir::os {
namespace {

// Reads errno, so call it before anything else, such as close, can overwrite the value.
Error sysError(const char* what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

sockaddr_in loopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Waits for `events` on fd; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  while (rc < 0 && errno == EINTR);
  // Only the requested event counts: a wake-up with nothing but POLLERR or POLLHUP gives false.
  return rc > 0 && (p.revents & events);
}

Status writeAll(int fd, std::string_view text, std::chrono::milliseconds timeout) {
  // One deadline covers the whole text. With a 1000 ms time-out and 300 ms spent on a first
  // partial send, the next wait gets at most 700 ms.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!text.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitFor(fd, POLLOUT, left)) return fail("write: timed out");
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which ends the process by
    // default; this way it comes back as an EPIPE error.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(sysError("write"));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

class PosixConnection final : public LoopbackConnection {
public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { ::close(fd_); }

  // Gathers chunks until one brings a newline and returns the text before it. Bytes received after
  // that newline are dropped, so a connection serves for one line only. On time-out a partial line
  // is dropped too.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout, size_t maxBytes) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char buf[4096];
    while (line.size() < maxBytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !waitFor(fd_, POLLIN, left)) return std::nullopt;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      // End of stream and read errors are treated alike: text that came without a newline still
      // counts as the line, and nothing at all gives nullopt.
      if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
      line.append(buf, static_cast<size_t>(n));
      if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    }
    // A chunk can overshoot the limit: with maxBytes 10 and 8 bytes held, 6 more make 14, which
    // are cut to 10 here if they hold no newline.
    return line.substr(0, maxBytes);
  }

  Status write(std::string_view text, std::chrono::milliseconds timeout) override {
    return writeAll(fd_, text, timeout);
  }

private:
  int fd_;
};

// A connected, non-blocking socket to 127.0.0.1:port.
Result<int> connectLoopback(int port, std::chrono::milliseconds connectTimeout) {
  // Non-blocking, so that connect returns at once with EINPROGRESS and connectTimeout can limit
  // the wait.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(sysError("socket"));
  auto failWith = [fd](Error e) {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  sockaddr_in addr = loopbackAddress(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    if (errno != EINPROGRESS) return failWith(sysError("connect"));
    if (!waitFor(fd, POLLOUT, connectTimeout)) return failWith(Error("connect: timed out"));
    // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded. The code
    // goes into errno because sysError takes its text from there.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
      errno = err;
      return failWith(sysError("connect"));
    }
  }
  return fd;
}

class PosixListener final : public LoopbackListener {
public:
  PosixListener(int fd, int port) : fd_(fd), port_(port) {}
  ~PosixListener() override {
    close();
    ::close(fd_);
  }
  int port() const override { return port_; }

  // Wakes at least every 200 ms to look at closed_, so a close() from another thread ends the loop
  // even if no client ever connects.
  Result<std::unique_ptr<LoopbackConnection>> accept() override {
    while (!closed_) {
      if (!waitFor(fd_, POLLIN, std::chrono::milliseconds(200))) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return std::unique_ptr<LoopbackConnection>(std::make_unique<PosixConnection>(c));
      // These errors concern a single attempt, for instance a client that gave up between poll and
      // accept4, so the listener carries on.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return std::unexpected(sysError("accept"));
    }
    return fail("listener closed");
  }

  void close() override {
    // The exchange lets only the first call shut the socket down. The descriptor stays open until
    // the destructor, so an accept() still running cannot meet a reused number.
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

private:
  int fd_;
  int port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

Result<std::unique_ptr<LoopbackListener>> listenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(sysError("socket"));
  sockaddr_in addr = loopbackAddress(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
    // Built before close, which could change errno.
    Error e = sysError("failed to listen");
    ::close(fd);
    return std::unexpected(e);
  }
  // Port 0 lets the system choose a free port; getsockname fills in the one really bound.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<LoopbackListener>(std::make_unique<PosixListener>(fd, ntohs(addr.sin_port)));
}

Status sendLoopback(int port, std::string_view text, std::chrono::milliseconds connectTimeout,
                    std::chrono::milliseconds writeTimeout) {
  int fd = OZ_TRY(connectLoopback(port, connectTimeout));
  PosixConnection conn(fd);
  return conn.write(text, writeTimeout);
}

Result<std::string> askLoopback(int port, std::string_view question, std::chrono::milliseconds connectTimeout,
                                std::chrono::milliseconds answerTimeout) {
  int fd = OZ_TRY(connectLoopback(port, connectTimeout));
  PosixConnection conn(fd);
  // Writing and reading each get the full answerTimeout, so the two together may take twice that,
  // after the connect.
  OZ_CHECK(conn.write(question, answerTimeout));
  auto answer = conn.readLine(answerTimeout, 4096);
  if (!answer) return fail("no answer");
  return *answer;
}

}  // namespace ozmir::os
