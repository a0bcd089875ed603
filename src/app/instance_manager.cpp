/*
 * Decides whether this process is the primary instance and, when it is, serves later starts over
 * loopback. tryBecomeMainInstance looks for a living process behind the lock file that answers on
 * its port, then either hands a line over and yields, or takes over by listening, starting the
 * accept thread and writing the lock. In the primary, a handler thread reads one line from a
 * connection and answers the instance question, runs the show callback or queues a sign-in code.
 * Shut-down closes the listener first, since the accept loop ends only when accept() fails.
 */
#include "app/instance_manager.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "os/desktop.h"
#include "os/process.h"
#include "host/host.h"

namespace ozmir::app {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The whole trimmed text must be a number that fits an int: "12x" fails because parsing stops
// before the end. "-5" passes, which is why the PID of the lock is later tested for being above 0.
Result<int> parseDecimal(std::string_view s) {
  std::string t = trimSpace(s);
  int v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    return fail("strconv.Atoi: parsing " + quote(t) + ": invalid syntax");
  return v;
}

Status writeLockFile(const fs::path& p, int pid, int port) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) return fail("open " + core::pathToUtf8(p) + ": cannot write");
  out << pid << "\n" << port << "\n";
  // Closing flushes the buffer, so the test after it also catches a write that fails only then, as
  // on a full disk.
  out.close();
  if (!out) return fail("write " + core::pathToUtf8(p) + ": failed");
  host::restrictToOwner(p);
  return {};
}

}  // namespace

Result<LockInfo> parseLockFile(std::string_view text) {
  auto lines = splitText(trimSpace(text), '\n');
  if (lines.size() < 2) return fail("malformed lock file");
  auto pid = parseDecimal(lines[0]);
  if (!pid) return wrapErr("invalid PID in lock file", pid.error());
  auto port = parseDecimal(lines[1]);
  if (!port) return wrapErr("invalid port in lock file", port.error());
  return LockInfo{*pid, *port};
}

// Sends one line, a link or the show request; the newline marks its end for the primary's
// readLine. Success means the line was sent, not that the primary used it, as no reply is awaited.
Status forwardDeepLink(int port, std::string_view link) {
  std::string message(link);
  message += '\n';
  Error last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto sent = os::sendLoopback(port, message, 2s, 2s);
    if (sent) return {};
    last = sent.error();
    std::this_thread::sleep_for(200ms);
  }
  return wrapErr("failed to forward after 3 attempts", last);
}

// The expected answer is the question without its "?", so a service that merely echoes its input
// does not pass.
bool answersAsThisProgram(int port) {
  std::string question(kInstanceQuestion);
  question += '\n';
  auto answer = os::askLoopback(port, question, 1s, 2s);
  return answer && trimSpace(*answer) == kInstanceAnswer;
}

InstanceManager::InstanceManager(std::shared_ptr<CodeQueue> codes, fs::path lockFile)
    : codes_(std::move(codes)), lockFile_(std::move(lockFile)) {}

// The acceptor is joined before the handlers because it is what starts them: after that no new one
// can appear.
InstanceManager::~InstanceManager() {
  cleanup();
  if (acceptor_.joinable()) acceptor_.join();
  handlers_.stopAndJoin();
}

Result<bool> InstanceManager::tryBecomeMainInstance(std::string_view deepLink, bool showPrimary) {
  std::optional<LockInfo> primary;
  {
    std::ifstream in(lockFile_, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      auto info = parseLockFile(ss.str());
      if (info && info->pid > 0 && os::isProcessAlive(info->pid)) primary = *info;
    }
  }
  if (primary && !answersAsThisProgram(primary->port)) {
    OZ_LOG("[singleinstance] Lock names process {}, but port {} does not answer as this program: stale lock, "
           "taking over",
           primary->pid, primary->port);
    primary.reset();
  }
  if (primary) {
    if (deepLink.empty() && !showPrimary) return false;
    auto forwarded = forwardDeepLink(primary->port, deepLink.empty() ? kShowWindowRequest : deepLink);
    if (forwarded) return false;
    OZ_LOG("[singleinstance] Failed to reach the running instance: {}, taking over", forwarded.error().message());
  }

  // Port 0 lets the system choose a free port, so the number for the lock file is known only after
  // listening.
  auto listener = os::listenLoopback(0);
  if (!listener) return wrapErr("failed to start IPC listener", listener.error());
  listener_ = std::move(*listener);
  port_ = listener_->port();
  OZ_LOG("[singleinstance] IPC listening on 127.0.0.1:{}", port_);
  acceptor_ = std::thread([this] { acceptLoop(); });

  // Written last, so a start that reads this lock finds a port where the accept thread has already
  // been started.
  if (auto written = writeLockFile(lockFile_, os::currentProcessId(), port_); !written)
    return wrapErr("failed to write lock file", written.error());
  return true;
}

void InstanceManager::acceptLoop() {
  while (true) {
    auto conn = listener_->accept();
    if (!conn) return;
    // A second instance says one line and goes: a few handlers at once are
    // plenty, and idle connections beyond them are closed at once rather
    // than each holding a thread for seconds.
    if (activeHandlers_.load() >= kMaxHandlers) {
      OZ_LOG("[singleinstance] {} connections already being answered: one more closed", kMaxHandlers);
      continue;  // the connection closes as it goes out of scope
    }
    // Counted here rather than in the handler, so that a burst of connections cannot pass the
    // limit before the new handlers have run.
    ++activeHandlers_;
    std::shared_ptr<os::LoopbackConnection> c = std::move(*conn);
    handlers_.start([this, codes = codes_, c](std::stop_token) {
      handle(*codes, *c);
      --activeHandlers_;
    });
  }
}

void InstanceManager::handle(CodeQueue& codes, os::LoopbackConnection& conn) {
  auto line = conn.readLine(5s, 64 * 1024);
  if (!line) {
    OZ_LOG("[singleinstance] No data from secondary instance");
    return;
  }
  std::string link = trimSpace(*line);
  if (link.empty()) return;
  if (link == kInstanceQuestion) {
    (void)conn.write(std::string(kInstanceAnswer) + "\n", 2s);
    return;
  }
  if (link == kShowWindowRequest) {
    OZ_LOG("[singleinstance] A second start asks for the window: showing it");
    // Held during the call so that onShowRequest can wait for it; a callback that itself calls
    // onShowRequest would therefore deadlock.
    std::lock_guard lock(showMu_);
    if (onShow_) onShow_();
    return;
  }
  OZ_LOG("[singleinstance] Received from secondary: {}", maskDeepLinkCode(link));
  auto code = parseDeepLink(link);
  if (!code) {
    OZ_LOG("[singleinstance] Failed to parse deep link: {}", code.error().message());
    return;
  }
  if (code->code.empty()) {
    OZ_LOG("[singleinstance] Deep link had no code parameter");
    return;
  }
  if (codes.offer(std::move(*code))) OZ_LOG("[singleinstance] Code forwarded to channel");
  else OZ_LOG("[singleinstance] Code channel full, discarding");
}

void InstanceManager::onShowRequest(std::function<void()> show) {
  std::lock_guard lock(showMu_);
  onShow_ = std::move(show);
}

void InstanceManager::cleanup() {
  std::call_once(cleanupOnce_, [this] {
    OZ_LOG("[singleinstance] Cleaning up");
    if (listener_) listener_->close();
    std::error_code ec;
    // Without a listener this process never became the primary, and the lock file may be that of
    // another instance.
    if (listener_) fs::remove(lockFile_, ec);
  });
}

}  // namespace ozmir::app
