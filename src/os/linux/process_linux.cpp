// Child processes on Linux: posix_spawn into a process group of the child's
// own, pipes for the output, a pidfd to wait with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/text.h"
#include "os/process.h"

extern char** environ;

namespace ozmir::os {

struct Process::Impl {
  pid_t pid = -1;
  int pidfd = -1;  // -1 when the kernel has no pidfd_open: waits then poll
  std::unique_ptr<OutputStream> out;
  std::unique_ptr<OutputStream> err;

  mutable std::mutex reapMu;  // guards status (the single waitpid)
  std::optional<ExitStatus> status;

  ~Impl() {
    if (pidfd >= 0) ::close(pidfd);
  }
};

namespace {

std::string errnoText(int e) { return std::strerror(e); }

ExitStatus fromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

// Closes both pipe ends on every way out unless released.
struct PipePair {
  int fd[2] = {-1, -1};
  ~PipePair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  Status open() {
    if (::pipe2(fd, O_CLOEXEC) != 0) return failf("pipe: {}", errnoText(errno));
    return ok();
  }
  int releaseRead() { return std::exchange(fd[0], -1); }
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Blocks until the pidfd is readable (the process ended), the stop token
// fires, or the deadline passes. True when the process ended.
bool pollExit(int pidfd, const Cancel& cancel) {
  int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (efd >= 0 && cancel.token().stop_possible()) {
    onStop.emplace(cancel.token(), std::function<void()>([efd] {
                     uint64_t one = 1;
                     (void)!::write(efd, &one, sizeof one);
                   }));
  }
  bool ended = false;
  for (;;) {
    if (cancel.done()) break;
    auto left = cancel.remaining(std::chrono::hours(1));
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {efd, POLLIN, 0}};
    int n = ::poll(fds, efd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ended = true;
      break;
    }
    if (n < 0) break;
  }
  onStop.reset();
  if (efd >= 0) ::close(efd);
  return ended;
}

}  // namespace

Result<std::shared_ptr<Process>> Process::start(const ProcessSpec& spec) {
  if (spec.program.empty()) return fail("start: no program given");
  SpawnSetup setup;
  PipePair outPipe, errPipe;
  auto* fa = &setup.actions;
  posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  switch (spec.output) {
    case Output::Separate:
      OZ_CHECK(outPipe.open());
      OZ_CHECK(errPipe.open());
      posix_spawn_file_actions_adddup2(fa, outPipe.fd[1], 1);
      posix_spawn_file_actions_adddup2(fa, errPipe.fd[1], 2);
      break;
    case Output::Combined:
      OZ_CHECK(outPipe.open());
      posix_spawn_file_actions_adddup2(fa, outPipe.fd[1], 1);
      posix_spawn_file_actions_adddup2(fa, outPipe.fd[1], 2);
      break;
    case Output::Discard:
      posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
      break;
    case Output::Inherit:
      break;
  }
  if (!spec.workDir.empty()) posix_spawn_file_actions_addchdir_np(fa, spec.workDir.c_str());

  // Own process group, so kill() reaches the children too; default signal
  // handling and an empty mask, whatever this process has set up.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env = mergeEnvironment(currentEnvironment(), spec.extraEnv);
  auto cargv = cStrings(argv);
  auto cenv = cStrings(env);

  pid_t pid = -1;
  bool search = spec.program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, spec.program.c_str(), fa, &setup.attr, cargv.data(), cenv.data())
                  : ::posix_spawn(&pid, spec.program.c_str(), fa, &setup.attr, cargv.data(), cenv.data());
  if (rc != 0) {
    if (search && rc == ENOENT) return failf("exec: {}: executable file not found in $PATH", quote(spec.program));
    return failf("fork/exec {}: {}", spec.program, errnoText(rc));
  }

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (outPipe.fd[0] >= 0) impl->out = std::make_unique<OutputStream>(outPipe.releaseRead());
  if (errPipe.fd[0] >= 0) impl->err = std::make_unique<OutputStream>(errPipe.releaseRead());
  return std::make_shared<Process>(std::move(impl));
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Process::~Process() {
  // Never leave a zombie for a process that already ended; a running one is
  // left alone (callers wait for what they start).
  std::lock_guard lock(impl_->reapMu);
  if (!impl_->status) {
    int st = 0;
    if (::waitpid(impl_->pid, &st, WNOHANG) == impl_->pid) impl_->status = fromWaitStatus(st);
  }
}

int Process::pid() const { return impl_->pid; }
OutputStream* Process::out() { return impl_->out.get(); }
OutputStream* Process::err() { return impl_->err.get(); }

std::optional<ExitStatus> Process::exitStatus() const {
  std::lock_guard lock(impl_->reapMu);
  return impl_->status;
}

Result<ExitStatus> Process::wait(const Cancel& cancel) {
  bool ended = false;
  if (impl_->pidfd >= 0) {
    ended = pollExit(impl_->pidfd, cancel);
  } else {
    while (!(ended = [&] {
      std::lock_guard lock(impl_->reapMu);
      if (impl_->status) return true;
      siginfo_t info{};
      return ::waitid(P_PID, impl_->pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == impl_->pid;
    }())) {
      if (!cancel.sleepFor(std::chrono::milliseconds(20))) break;
    }
  }
  if (!ended) (void)kill();

  std::lock_guard lock(impl_->reapMu);
  if (!impl_->status) {
    int st = 0;
    pid_t r;
    do r = ::waitpid(impl_->pid, &st, 0);
    while (r < 0 && errno == EINTR);
    if (r != impl_->pid) return failf("wait: {}", errnoText(errno));
    impl_->status = fromWaitStatus(st);
  }
  if (!ended) {
    if (auto why = cancel.check(); !why) return std::unexpected(why.error());
  }
  return *impl_->status;
}

Status Process::kill() {
  if (::kill(-impl_->pid, SIGKILL) == 0) return ok();
  int e = errno;
  if (e == ESRCH) return fail("process already finished");
  return failf("kill: {}", errnoText(e));
}

std::string ExitStatus::describe() const {
  if (signal == 0) return fmt::format("exit status {}", code);
  if (signal == SIGKILL) return "signal: killed";
  const char* name = ::sigdescr_np(signal);
  return fmt::format("signal: {}", name ? name : std::to_string(signal));
}

}  // namespace ozmir::os
