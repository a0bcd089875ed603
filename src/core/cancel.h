#pragma once
// Cancel: a stop token plus an optional deadline, the first argument of every
// operation that can block on I/O.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/result.h"

namespace ozmir {

class Cancel {
public:
  using Clock = std::chrono::steady_clock;

  Cancel() = default;
  explicit Cancel(std::stop_token token) : token_(std::move(token)) {}
  Cancel(std::stop_token token, Clock::time_point deadline)
      : token_(std::move(token)), deadline_(deadline) {}

  // Never cancelled, no deadline.
  static Cancel none() { return Cancel(); }

  // The same cancellation with a deadline no later than now + d.
  Cancel withTimeout(Clock::duration d) const {
    auto dl = Clock::now() + d;
    if (deadline_ && *deadline_ < dl) dl = *deadline_;
    return Cancel(token_, dl);
  }

  bool stopRequested() const { return token_.stop_requested(); }
  bool expired() const { return deadline_ && Clock::now() >= *deadline_; }
  bool done() const { return stopRequested() || expired(); }

  // The error that describes why the operation ended, or success.
  Status check() const {
    if (stopRequested()) return fail("operation cancelled", ErrorKind::Cancelled);
    if (expired()) return fail("deadline exceeded", ErrorKind::Timeout);
    return {};
  }

  const std::stop_token& token() const { return token_; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Time left before the deadline (the given cap when there is none).
  Clock::duration remaining(Clock::duration cap) const {
    if (!deadline_) return cap;
    auto left = *deadline_ - Clock::now();
    if (left < Clock::duration::zero()) return Clock::duration::zero();
    return left < cap ? left : cap;
  }

  // Sleeps for d, or until cancelled or past the deadline; false when it
  // ended early because of cancellation or the deadline.
  bool sleepFor(Clock::duration d) const {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    auto until = Clock::now() + d;
    if (deadline_ && *deadline_ < until) until = *deadline_;
    cv.wait_until(lock, token_, until, [] { return false; });
    return !done();
  }

private:
  std::stop_token token_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace ozmir
