#include "auth/host_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// getaddrinfo is the system resolver on both targets; on Windows the socket
// library it needs is started by libcurl's global initialisation, which runs
// before any platform request.
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace ozmir::auth {
namespace {

struct Lookup {
  std::mutex mu;  // guards done and result
  std::condition_variable cv;
  bool done = false;
  Status result;
};

Status resolveNow(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) return failf("lookup {}: {}", name, gai_strerror(rc));
  ::freeaddrinfo(found);
  return {};
}

}  // namespace

Status lookupHost(WorkerGroup& workers, const std::string& name, std::chrono::steady_clock::time_point deadline) {
  auto state = std::make_shared<Lookup>();
  bool started = workers.start([state, name](std::stop_token) {
    Status st = resolveNow(name);
    std::lock_guard lock(state->mu);
    state->result = std::move(st);
    state->done = true;
    state->cv.notify_all();
  });
  if (!started) return fail("lookup " + name + ": shutting down", ErrorKind::Cancelled);
  std::unique_lock lock(state->mu);
  if (!state->cv.wait_until(lock, deadline, [&] { return state->done; }))
    return fail("lookup " + name + ": deadline exceeded", ErrorKind::Timeout);
  return state->result;
}

}  // namespace ozmir::auth
