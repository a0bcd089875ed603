#pragma once
// WorkerGroup: the background workers of one owner. Every worker is a
// std::jthread that the group joins: finished ones when the next one starts
// (so a long-lived owner does not pile them up), the rest at stopAndJoin()
// or when the group goes. A worker is handed a stop token and is expected to
// end soon after it fires.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace ozmir {

class WorkerGroup {
public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { stopAndJoin(); }

  // Runs fn(std::stop_token) on a worker of the group; false (and nothing
  // runs) once the group was stopped.
  template <typename F>
  bool start(F&& fn) {
    std::list<Worker> finished;
    std::lock_guard lock(workersMu_);
    if (stopped_) return false;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::jthread([done, fn = std::forward<F>(fn)](std::stop_token stop) mutable {
                                struct Mark {
                                  std::atomic<bool>& done;
                                  ~Mark() { done = true; }
                                } mark{*done};
                                fn(std::move(stop));
                              }),
                              done});
    return true;
    // `finished` is joined here, after the lock: each has already returned.
  }

  // Asks every worker to stop, waits for them, and refuses new ones. A
  // worker that calls it for its own group is not waited for by itself.
  void stopAndJoin() {
    std::list<Worker> all;
    {
      std::lock_guard lock(workersMu_);
      stopped_ = true;
      all.swap(workers_);
    }
    for (auto& w : all) w.thread.request_stop();
    for (auto& w : all) {
      if (w.thread.get_id() == std::this_thread::get_id()) w.thread.detach();
      else if (w.thread.joinable()) w.thread.join();
    }
  }

private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex workersMu_;  // guards workers_ and stopped_
  std::list<Worker> workers_;
  bool stopped_ = false;
};

}  // namespace ozmir
