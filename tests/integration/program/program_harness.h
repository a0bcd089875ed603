#pragma once
// Runs the real program (build/ozmirimport) in --headless mode on a data
// directory of the test's own, and talks to it through its bridge.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "os/process.h"

namespace ozmir::test {

std::filesystem::path programPath();

struct ProgramOptions {
  std::filesystem::path appData;        // APPDATA of the program
  std::vector<std::string> args;        // after the program path (--headless is added)
  std::vector<std::string> extraEnv;    // "NAME=value"
  std::filesystem::path program;        // default: programPath()
};

// The program of the demo layout, with the rclone shim beside it.
std::filesystem::path demoProgramPath();

class HeadlessProgram {
public:
  // Starts the program and waits for its "bridge: URL" line.
  static Result<std::unique_ptr<HeadlessProgram>> start(ProgramOptions options);
  ~HeadlessProgram();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // POST /rpc/<object>/<method>; the {"result"} or {"error"} object.
  Result<nlohmann::json> call(const std::string& object, const std::string& method, nlohmann::json args);
  // The reply as it came, not parsed.
  Result<std::string> callText(const std::string& object, const std::string& method, nlohmann::json args);
  // Asks it to stop (SIGTERM) and waits for its exit status.
  Result<os::ExitStatus> stop();
  // Ends it as a crash would (SIGKILL): no shut-down of its own runs.
  void crash();
  int pid() const { return process_->pid(); }
  std::filesystem::path dataDir() const { return appData_ / "OzmirImport"; }
  std::string log() const;

private:
  std::shared_ptr<os::Process> process_;
  std::filesystem::path appData_;
  int port_ = 0;
  std::string token_;
};

// The folder of the rclone stand-in, to put first on the program's PATH.
std::filesystem::path shimDir();

// The processes whose parent is `parent` and whose name is `name`.
std::vector<int> childProcesses(int parent, const std::string& name);
// Whether a process runs (a zombie left for its new parent does not).
bool processRuns(int pid);

#ifdef _WIN32
// Ctrl+C to a console program started by the test (it has a console of its
// own); false when that cannot be done.
bool sendCtrlC(int pid);
#endif

// Runs the program to its end (a second instance); its exit status.
Result<os::ExitStatus> runProgram(const ProgramOptions& options, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace ozmir::test
