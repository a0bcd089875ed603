// Pipes, program look-up, liveness and exec on Linux.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "os/process.h"

extern char** environ;

namespace ozmir::os {
namespace fs = std::filesystem;

namespace detail {
// A result of 0 means that every write end is closed and the pipe is drained; a read interrupted
// by a signal is repeated.
Result<std::size_t> readPipe(NativeHandle h, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(static_cast<int>(h), buf, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno == EINTR) continue;
    return failf("read: {}", std::strerror(errno));
  }
}

void closePipe(NativeHandle h) {
  if (h >= 0) ::close(static_cast<int>(h));
}
}  // namespace detail

bool isProcessAlive(int64_t pid) {
  // To kill, 0 and negative numbers mean process groups, so they must not get through.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists but
  // may not be signalled; one that has ended but was not yet waited for still counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<fs::path> executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return failf("readlink /proc/self/exe: {}", ec.message());
  return p;
}

std::string executableName(std::string_view base) { return std::string(base); }

std::optional<fs::path> findOnPath(std::string_view name, const fs::path& skip) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::error_code ec;
  // Both sides are compared with links resolved, so a symbolic link on PATH that leads to the
  // skipped program is passed over too.
  fs::path skipReal = skip.empty() ? fs::path() : fs::weakly_canonical(skip, ec);
  for (const auto& dir : splitText(path, ':')) {
    // An empty PATH entry stands for the current directory.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    if (!skipReal.empty() && fs::weakly_canonical(candidate, ec) == skipReal) continue;
    return candidate;
  }
  return std::nullopt;
}

// Returns only on failure, since a successful exec replaces the running program.
Status execReplace(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv) {
  std::vector<std::string> inherited;
  for (char** e = environ; e && *e; ++e) inherited.emplace_back(*e);
  std::vector<std::string> env = mergeEnvironment(inherited, extraEnv);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  // The pointers lead into the strings of argv and env, so neither vector may change from here
  // until the exec.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // A bare name is searched on this process's PATH, not on one set through extraEnv; a name with a
  // slash is used as a path.
  if (program.find('/') == std::string::npos) ::execvpe(program.c_str(), cargv.data(), cenv.data());
  else ::execve(program.c_str(), cargv.data(), cenv.data());
  return failf("exec {}: {}", program, std::strerror(errno));
}

}  // namespace ozmir::os
