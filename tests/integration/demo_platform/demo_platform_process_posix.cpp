// Each test's own demo platform: a child process on a free loopback port.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_platform_harness.h"

// Runs the demo platform program as a child process and hands a test an object that owns it. The
// start path picks a data folder, spawns the program with its output on a pipe, waits for the
// address line, then reads the port and control secret and builds two HTTP clients. The process id
// and the temporary folder are stored in the object as soon as they exist, so an early return
// cleans up through the destructor.
extern char** environ;

namespace ozmir::test {
namespace fs = std::filesystem;

namespace {

constexpr auto kStartBudget = std::chrono::seconds(30);

fs::path programPath() {
  if (const char* dir = std::getenv("OZ_BUILD_DIR"); dir && *dir) {
    fs::path p = fs::path(dir) / "ozmir-demo-platform";
    if (fs::exists(p)) return p;
  }
  return OZ_DEMO_PLATFORM_PROGRAM;
}

// The first line the child writes, within the start budget.
Result<std::string> readFirstLine(int fd) {
  // Bytes are read one at a time, so the line ends exactly at the newline. Time-outs and
  // interrupted calls go round the loop again, where the deadline is checked.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kStartBudget;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("the demo platform did not report its address in time");
    pollfd pfd{fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail("the demo platform ended before reporting its address");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

void stopChild(pid_t pid) {
  // An id of 0 or -1 must not reach kill: it would signal the caller's process group, or every
  // process it may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // 100 waits of 50 ms give the child about 5 seconds to end by itself before SIGKILL. Both ways
  // out reap it, so no zombie stays.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

Result<std::unique_ptr<DemoPlatform>> DemoPlatform::start(DemoPlatformOptions options) {
  std::unique_ptr<DemoPlatform> dp(new DemoPlatform());
  if (options.dataDir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "ozmir-demo-platform-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return fail("cannot make a temporary folder for the demo platform");
    dp->ownedDir_ = tmpl;
    dp->dataDir_ = dp->ownedDir_ / "data";
  } else {
    // A folder given by the caller leaves ownedDir_ empty, so the destructor keeps it and a later
    // start can use the same data.
    dp->dataDir_ = fs::absolute(options.dataDir);
  }
  std::error_code ec;
  fs::create_directories(dp->dataDir_, ec);
  const fs::path log = dp->dataDir_ / "demo-platform.log";

  std::vector<std::string> args{programPath().string(), "--listen", "127.0.0.1:0", "--data", dp->dataDir_.string()};
  if (options.autoApprove) args.push_back("--auto-approve");
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("cannot make a pipe for the demo platform");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The pipe is close-on-exec, but the duplicate on descriptor 1 is not, so the child keeps just
  // that end.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    // posix_spawn returns the error number instead of setting errno.
    return failf("cannot start {}: {}", args[0], std::strerror(rc));
  }
  dp->pid_ = pid;

  auto line = readFirstLine(out[0]);
  ::close(out[0]);
  constexpr std::string_view kPrefix = "listening https://127.0.0.1:";
  if (!line || !line->starts_with(kPrefix)) {
    std::string why = line ? "unexpected first line " + *line : line.error().message();
    // The log is read before dp is destroyed, which would remove a temporary folder with the log
    // in it.
    return failf("demo platform: {}; its log:\n{}", why, readDemoText(log));
  }
  dp->port_ = std::atoi(line->c_str() + kPrefix.size());
  dp->controlSecret_ = readDemoText(dp->dataDir_ / "control.secret");
  while (!dp->controlSecret_.empty() && std::isspace(static_cast<unsigned char>(dp->controlSecret_.back())))
    dp->controlSecret_.pop_back();

  platform::HttpClientOptions o;
  o.caBundle = dp->caFile().string();
  dp->client_ = std::make_unique<platform::HttpClient>(o);
  o.followRedirects = false;
  dp->noRedirectClient_ = std::make_unique<platform::HttpClient>(o);
  return dp;
}

DemoPlatform::~DemoPlatform() {
  // The child must be gone before its folder is removed, or it could still write there.
  stopChild(pid_);
  if (!ownedDir_.empty()) {
    std::error_code ec;
    fs::remove_all(ownedDir_, ec);
  }
}

}  // namespace ozmir::test
