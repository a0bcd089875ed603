#pragma once
// Channel<T>: a bounded queue with close, blocking put and non-blocking offer;
// the one shape used for every producer/consumer hand-off.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace ozmir {

template <typename T>
class Channel {
public:
  explicit Channel(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Blocks while full; false when the channel is closed (the item is dropped)
  // or the stop token fires.
  bool put(T item, std::stop_token stop = {}) {
    std::unique_lock lock(queueMu_);
    notFull_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_ || stop.stop_requested()) return false;
    items_.push_back(std::move(item));
    if (items_.size() >= wakeAt_) notEmpty_.notify_one();
    return true;
  }

  // Never waits: false when full or closed.
  bool offer(T item) {
    std::lock_guard lock(queueMu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    if (items_.size() >= wakeAt_) notEmpty_.notify_one();
    return true;
  }

  // Blocks until an item arrives; nullopt once closed and drained, or when
  // the stop token fires.
  std::optional<T> take(std::stop_token stop = {}) {
    std::unique_lock lock(queueMu_);
    notEmpty_.wait(lock, stop, [&] { return closed_ || !items_.empty(); });
    return popLocked();
  }

  // Waits at most `timeout`; nullopt on time-out, close-and-drained or stop.
  template <typename Rep, typename Period>
  std::optional<T> takeFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(queueMu_);
    notEmpty_.wait_for(lock, stop, timeout, [&] { return closed_ || !items_.empty(); });
    return popLocked();
  }

  // For the one consumer of a busy channel that works in batches: waits
  // until `want` items are queued, the deadline passes, the channel is closed
  // or the stop token fires, then moves up to `max` of them into `out`
  // (emptied first). Producers wake it only once `want` items are queued, not
  // at every item: a hand-over per item costs a thread switch per line or
  // file of a long import. False once the channel is closed and drained.
  bool takeBatch(std::vector<T>& out, std::size_t want, std::size_t max,
                 std::chrono::steady_clock::time_point deadline, std::stop_token stop = {}) {
    out.clear();
    std::unique_lock lock(queueMu_);
    wakeAt_ = std::clamp<std::size_t>(want, 1, capacity_);
    notEmpty_.wait_until(lock, stop, deadline, [&] { return closed_ || items_.size() >= wakeAt_; });
    wakeAt_ = 1;
    while (!items_.empty() && out.size() < max) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    if (!out.empty()) notFull_.notify_all();
    return !(closed_ && out.empty() && items_.empty());
  }

  std::optional<T> tryTake() {
    std::lock_guard lock(queueMu_);
    return popLocked();
  }

  // Items already queued can still be taken after close.
  void close() {
    std::lock_guard lock(queueMu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(queueMu_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(queueMu_);
    return items_.size();
  }

  std::size_t capacity() const { return capacity_; }

private:
  std::optional<T> popLocked() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex queueMu_;
  std::condition_variable_any notEmpty_;
  std::condition_variable_any notFull_;
  std::deque<T> items_;
  bool closed_ = false;
  std::size_t wakeAt_ = 1;  // queued items that wake a waiting consumer
};

}  // namespace ozmir
