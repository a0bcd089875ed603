#pragma once
// Channel<T>: a bounded queue with close, blocking put and non-blocking offer;
// the one shape used for every producer/consumer hand-off.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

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
    notEmpty_.notify_one();
    return true;
  }

  // Never waits: false when full or closed.
  bool offer(T item) {
    std::lock_guard lock(queueMu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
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
};

}  // namespace ozmir
