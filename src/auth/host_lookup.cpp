/*
 * Runs the blocking resolver call on a worker while the caller waits on a condition variable until
 * the deadline.
 */
#include "auth/host_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "os/name_lookup.h"

namespace ozmir::auth {
namespace {

// Held by a shared_ptr on both sides, so a worker that finishes after the caller gave up still
// writes into live memory.
struct Lookup {
  std::mutex mu;  // guards done and result
  std::condition_variable cv;
  bool done = false;
  Status result;
};

}  // namespace

Status lookupHost(WorkerGroup& workers, const std::string& name, std::chrono::steady_clock::time_point deadline) {
  auto state = std::make_shared<Lookup>();
  bool started = workers.start([state, name](std::stop_token) {
    Status st = os::resolveHostName(name);
    std::lock_guard lock(state->mu);
    state->result = std::move(st);
    state->done = true;
    state->cv.notify_all();
  });
  if (!started) return fail("lookup " + name + ": shutting down", ErrorKind::Cancelled);
  std::unique_lock lock(state->mu);
  // The predicate also covers an answer that came before the wait began.
  if (!state->cv.wait_until(lock, deadline, [&] { return state->done; }))
    return fail("lookup " + name + ": deadline exceeded", ErrorKind::Timeout);
  return state->result;
}

}  // namespace ozmir::auth
