// Child processes on Linux: fork and exec into a process group of the
// child's own, with a parent-death signal; pipes for the output, a pidfd to
// wait with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/channel.h"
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
  Status open(bool large) {
    if (::pipe2(fd, O_CLOEXEC) != 0) return failf("pipe: {}", errnoText(errno));
    // Beyond the system's limit for a user this fails and the pipe keeps its
    // size: the writer then only waits sooner.
    if (large) (void)::fcntl(fd[1], F_SETPIPE_SZ, static_cast<int>(kPacedPipeBytes));
    return ok();
  }
  int releaseRead() { return std::exchange(fd[0], -1); }
};

// The kernel sends a child's parent-death signal when the *thread* that
// started it ends, not the process; bound calls and workers come and go, so
// every child is started from this one thread, which lives as long as the
// program.
class Spawner {
public:
  static Spawner& instance() {
    static Spawner spawner;
    return spawner;
  }

  template <typename F>
  auto run(F fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    // Once the spawner has gone (the program is ending), the caller's own
    // thread starts the child.
    if (!requests_.put([&task] { task(); })) task();
    return result.get();
  }

private:
  Spawner()
      : thread_([this](std::stop_token stop) {
          while (auto request = requests_.take(stop)) (*request)();
        }) {}
  // At the program's end: what is queued still starts, later requests run on
  // their callers' threads.
  ~Spawner() { requests_.close(); }

  Channel<std::function<void()>> requests_{16};
  std::jthread thread_;  // after the queue: stopped and joined before it goes
};

// Everything the child needs, made before the fork: after it only
// async-signal-safe calls are allowed.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workDir = nullptr;
  Output output = Output::Separate;
  int outFd = -1;  // write end of the output pipe
  int errFd = -1;  // write end of the error pipe (Separate only)
  bool bindToParent = true;
  pid_t parent = 0;
};

// Moves `fd` onto `target` so that it stays open across exec.
bool placeFd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

[[noreturn]] void runChild(const ChildPlan& plan, int reportFd) {
  auto die = [reportFd] {
    int e = errno;
    (void)!::write(reportFd, &e, sizeof e);
    ::_exit(127);
  };
  if (plan.bindToParent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die();
    // The program may have ended between the fork and the line above.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  if (::setpgid(0, 0) != 0) die();
  int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nullIn < 0 || !placeFd(nullIn, 0)) die();
  switch (plan.output) {
    case Output::Separate:
      if (!placeFd(plan.outFd, 1) || !placeFd(plan.errFd, 2)) die();
      break;
    case Output::Combined:
      if (!placeFd(plan.outFd, 1) || !placeFd(plan.outFd, 2)) die();
      break;
    case Output::Discard: {
      int nullOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (nullOut < 0 || !placeFd(nullOut, 1) || !placeFd(nullOut, 2)) die();
      break;
    }
    case Output::Inherit:
      break;
  }
  if (plan.workDir && ::chdir(plan.workDir) != 0) die();
  // Default signal handling and an empty mask, whatever this process set up.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  die();
  ::_exit(127);  // not reached (die exits), but the lambda cannot say so
}

// The file a bare name runs, searched on this process's PATH.
std::optional<std::string> searchPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (const auto& dir : splitText(path, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

// Forks and execs; the child's id, or the errno of what failed.
Result<pid_t> forkExec(const ChildPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failf("pipe: {}", std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failf("fork: {}", std::strerror(e));
  }
  if (pid == 0) {
    ::close(report[0]);
    runChild(plan, report[1]);
  }
  ::close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do n = ::read(report[0], &childErrno, sizeof childErrno);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(Error(std::strerror(childErrno)));
  }
  return pid;
}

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
  PipePair outPipe, errPipe;
  const bool paced = spec.outputPace.count() > 0;
  switch (spec.output) {
    case Output::Separate:
      OZ_CHECK(outPipe.open(paced));
      OZ_CHECK(errPipe.open(paced));
      break;
    case Output::Combined:
      OZ_CHECK(outPipe.open(paced));
      break;
    case Output::Discard:
    case Output::Inherit:
      break;
  }

  std::string path = spec.program;
  if (spec.program.find('/') == std::string::npos) {
    auto found = searchPath(spec.program);
    if (!found) return failf("exec: {}: executable file not found in $PATH", quote(spec.program));
    path = *found;
  }
  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env = mergeEnvironment(currentEnvironment(), spec.extraEnv);
  auto cargv = cStrings(argv);
  auto cenv = cStrings(env);
  std::string workDir = spec.workDir.string();

  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = cargv.data();
  plan.envp = cenv.data();
  plan.workDir = workDir.empty() ? nullptr : workDir.c_str();
  plan.output = spec.output;
  plan.outFd = outPipe.fd[1];
  plan.errFd = errPipe.fd[1];
  plan.bindToParent = !spec.outlivesProgram;
  plan.parent = ::getpid();

  auto pid = Spawner::instance().run([&plan] { return forkExec(plan); });
  if (!pid) return failf("fork/exec {}: {}", spec.program, pid.error().message());

  auto impl = std::make_unique<Impl>();
  impl->pid = *pid;
  impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (outPipe.fd[0] >= 0) impl->out = std::make_unique<OutputStream>(outPipe.releaseRead(), spec.outputPace);
  if (errPipe.fd[0] >= 0) impl->err = std::make_unique<OutputStream>(errPipe.releaseRead(), spec.outputPace);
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
