#include "rclone/runner.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/channel.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/proxy.h"
#include "rclone/command_line.h"

namespace ozmir::rclone {

namespace {
constexpr std::size_t kLineQueueCapacity = 256;
constexpr std::size_t kLineBatch = 64;
// A line waits at most this long for its batch; the same beat notices a
// deadline passing while rclone is silent.
constexpr auto kLineLatency = std::chrono::milliseconds(20);
// A copy's log is read in gulps: one wake-up per line cost rclone and this
// program a context switch per file on both sides.
constexpr auto kLogPace = std::chrono::milliseconds(20);
}  // namespace

RunningProcess::RunningProcess(Runner& runner, std::shared_ptr<os::Process> process, Cancel cancel)
    : runner_(&runner), process_(std::move(process)), cancel_(std::move(cancel)) {
  std::weak_ptr<os::Process> weak = process_;
  onCancel_ = std::make_unique<OnCancel>(cancel_.token(), std::function<void()>([weak] {
                                           // Fails only for a process already gone, whose wait
                                           // reports how it ended.
                                           if (auto p = weak.lock()) (void)p->kill();
                                         }));
}

RunningProcess::~RunningProcess() {
  if (!process_) return;  // moved from
  onCancel_.reset();
  if (!process_->exitStatus()) {
    // Dropped while running (an early return, an exception): end it and reap
    // it, so that it neither keeps working nor stays a zombie. Nobody is left
    // to want its exit, and the path that dropped it has its own error.
    (void)process_->kill();
    (void)process_->wait();
  }
  runner_->untrack(process_->pid());
}

Runner::Runner(std::string program, std::filesystem::path configPath)
    : program_(std::move(program)),
      configPath_(std::move(configPath)),
      transfers_(core::settings().rcloneTransfers),
      checkers_(core::settings().rcloneCheckers) {}

Runner::~Runner() { close(); }

std::vector<std::string> Runner::concurrencyArgs() const {
  return {"--transfers", std::to_string(transfers_), "--checkers", std::to_string(checkers_)};
}

os::ProcessSpec Runner::spec(const std::vector<std::string>& args, os::Output output) const {
  os::ProcessSpec s{.program = program_, .args = {"--config", core::pathToUtf8(configPath_)}, .output = output};
  // No remote-control flags: nothing here uses rclone's remote control, and
  // "--rc-no-auth" would leave it open to anyone who managed to turn it on.
  s.args.insert(s.args.end(), args.begin(), args.end());
  // rclone reads its proxy from the environment only: it gets the program's
  // own, which may come from the setting or the Windows settings.
  s.extraEnv = platform::rcloneProxyEnvironment();
  s.extraEnv.push_back("RCLONE_AUTH_SERVER_PORT=" + core::settings().rcloneAuthServerPort);
  return s;
}

Result<RunningProcess> Runner::start(const Cancel& cancel, const std::vector<std::string>& args, os::Output output,
                                     ProcessRole role) {
  return startSpec(cancel, spec(args, output), role);
}

Result<RunningProcess> Runner::startSpec(const Cancel& cancel, const os::ProcessSpec& s, ProcessRole role) {
  OZ_CHECK(cancel.check());
  if (beforeStart_) beforeStart_(cancel, s.args);
  OZ_LOG("[rclone] CMD: {} {}", quote(program_), formatArgList(maskSecretArgs(s.args)));
  std::shared_ptr<os::Process> process;
  {
    // Started under the lock: a shut-down either sees the process in the
    // table or this start sees the runner closed.
    std::lock_guard lock(processesMu_);
    if (closed_) return fail("the program is closing", ErrorKind::Cancelled);
    auto started = os::Process::start(s);
    if (!started) return std::unexpected(Error::wrap("failed to start rclone", started.error()));
    process = std::move(*started);
    processes_[process->pid()] = {role, process};
  }
  return RunningProcess(*this, std::move(process), cancel);
}

Result<os::ExitStatus> Runner::run(const Cancel& cancel, const std::vector<std::string>& args,
                                   const OnLines& onLines) {
  auto s = spec(args);
  s.outputPace = kLogPace;
  auto running = OZ_TRY(startSpec(cancel, s, ProcessRole::Work));
  os::Process& p = running.process();
  Channel<std::string> lines(kLineQueueCapacity);
  std::atomic<int> open{2};
  auto reader = [&](os::OutputStream* stream) {
    for (;;) {
      auto line = stream->readLine();
      if (!line) {
        OZ_LOG("[rclone] scanner error: {}", line.error());
        break;
      }
      if (!*line || !lines.put(std::move(**line))) break;
    }
    if (--open == 0) lines.close();
  };
  {
    std::jthread out(reader, p.out());
    std::jthread err(reader, p.err());
    // Lines are handled in small batches: a hand-over per line cost a thread
    // switch per file copied, a second core's worth on small files.
    std::vector<std::string> batch;
    for (;;) {
      bool more = lines.takeBatch(batch, kLineBatch, kLineBatch, std::chrono::steady_clock::now() + kLineLatency);
      if (!batch.empty()) onLines(batch);
      if (!more) break;
      // A deadline has no stop token to kill through: end the process here.
      // The kill fails only for a process already gone, which the wait below
      // reports.
      if (cancel.expired()) (void)p.kill();
    }
  }
  return running.wait();
}

os::RunResult Runner::capture(const Cancel& cancel, const std::vector<std::string>& args, os::Output output,
                              ProcessRole role) {
  auto running = start(cancel, args, output, role);
  if (!running) return os::RunResult{.status = std::unexpected(running.error())};
  os::Command cmd{.spec = {}, .process = running->shared()};
  return os::runToEnd(cmd, cancel);
}

std::vector<std::shared_ptr<os::Process>> Runner::snapshot(ProcessRole role) const {
  std::lock_guard lock(processesMu_);
  std::vector<std::shared_ptr<os::Process>> list;
  for (const auto& [pid, e] : processes_)
    if (e.role == role) list.push_back(e.process);
  return list;
}

void Runner::killAll(ProcessRole role) {
  // Kills happen outside the lock: a process that ends meanwhile only yields
  // a logged failure.
  for (const auto& p : snapshot(role)) {
    if (auto st = p->kill()) OZ_LOG("[Rclone] Killed rclone process {}", p->pid());
    else OZ_LOG("[Rclone] Failed to kill rclone process {}: {}", p->pid(), st.error());
  }
}

void Runner::close() {
  {
    std::lock_guard lock(processesMu_);
    closed_ = true;
  }
  killAll(ProcessRole::Work);
  killAll(ProcessRole::SignIn);
}

std::size_t Runner::running(ProcessRole role) const { return snapshot(role).size(); }

void Runner::untrack(int pid) {
  std::lock_guard lock(processesMu_);
  processes_.erase(pid);
}

}  // namespace ozmir::rclone
