#pragma once
// One instance per user: the first start holds "instance.lock" and listens on
// loopback; a later start hands its deep link over and ends.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/deep_link.h"
#include "core/result.h"
#include "core/worker_group.h"
#include "os/loopback.h"

namespace ozmir::app {

struct LockInfo {
  int pid = 0;
  int port = 0;
};

// "PID\nPORT\n", tolerant of carriage returns and blanks.
Result<LockInfo> parseLockFile(std::string_view text);

// Up to three attempts, 200 ms apart.
Status forwardDeepLink(int port, std::string_view link);

// The line a starting instance sends to the lock's port to learn whether the
// program listens there, and the primary's answer. A process id in the lock
// may have been reused by another program since the primary ended.
inline constexpr std::string_view kInstanceQuestion = "ozmirimport-instance?";
inline constexpr std::string_view kInstanceAnswer = "ozmirimport-instance";
// The line a second start of the window sends when it has no link to hand
// over: the user wants the program, so the primary shows its window.
inline constexpr std::string_view kShowWindowRequest = "ozmirimport-show-window";

// Whether this program answers on the loopback port.
bool answersAsThisProgram(int port);

class InstanceManager {
public:
  InstanceManager(std::shared_ptr<CodeQueue> codes, std::filesystem::path lockFile);
  ~InstanceManager();

  // Whether this process is the primary instance. A second start hands its
  // deep link to the primary or, without one and with `showPrimary`, asks
  // it to show its window.
  Result<bool> tryBecomeMainInstance(std::string_view deepLink, bool showPrimary = false);
  // What the primary does when a second start asks for its window. Setting
  // another (or none) waits for a call in progress: once it returns, the old
  // one is never called again.
  void onShowRequest(std::function<void()> show);
  // Releases the listener and the lock file; once only.
  void cleanup();

  int port() const { return port_; }
  CodeQueue& codes() { return *codes_; }

private:
  void acceptLoop();
  void handle(CodeQueue& codes, os::LoopbackConnection& conn);

  std::shared_ptr<CodeQueue> codes_;
  std::mutex showMu_;  // guards onShow_ and each call of it
  std::function<void()> onShow_;
  std::filesystem::path lockFile_;
  std::unique_ptr<os::LoopbackListener> listener_;
  int port_ = 0;
  std::thread acceptor_;
  std::once_flag cleanupOnce_;
  static constexpr int kMaxHandlers = 4;
  std::atomic<int> activeHandlers_{0};  // connections being answered
  WorkerGroup handlers_;  // one per connection; joined before the listener goes
};

}  // namespace ozmir::app
