#include "platform_on_443.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ozmir::test {
namespace {

constexpr const char* kLockFile = "/tmp/ozmir-port-443.lock";

// Empty when 127.0.0.1:443 can be bound now, else why not.
std::string port443Unavailable() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return std::string("cannot make a socket: ") + std::strerror(errno);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(443);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string why;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    why = std::string("127.0.0.1:443 cannot be bound (") + std::strerror(errno) + ")";
  ::close(s);
  return why;
}

}  // namespace

Port443Lock::Port443Lock() {
  // With O_CLOEXEC a program executed from the test does not inherit the descriptor; an inherited
  // copy would keep the flock held after the destructor closes this one.
  fd_ = ::open(kLockFile, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  // A signal can interrupt the wait, so EINTR tries again.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

Port443Lock::~Port443Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<std::unique_ptr<PlatformOn443>> startPlatformOn443(std::string& skip, DemoPlatformOptions options) {
  auto p = std::make_unique<PlatformOn443>();
  if (std::string why = port443Unavailable(); !why.empty()) {
    skip = "needs the platform on port 443: " + why;
    return fail(skip);
  }
  // A later --listen wins over the harness's own.
  options.args.insert(options.args.end(), {"--listen", "127.0.0.1:443"});
  auto dp = DemoPlatform::start(std::move(options));
  if (!dp) return wrapErr("cannot start the demo platform on 127.0.0.1:443", dp.error());
  p->platform = std::move(*dp);
  return p;
}

}  // namespace ozmir::test
