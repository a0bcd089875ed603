#pragma once
// Child processes: started without a window, in a group of their own so that
// a kill ends everything they started, with their output read line by line.
// A child ends with the program, also when the program crashes (Linux: a
// parent-death signal; Windows: a job object killed when its last handle,
// the program's, closes), unless it is started to outlive it.
//
// Typical use:
//   os::Command cmd{.spec = {.program = "rclone", .args = {...}}};
//   OZ_CHECK(cmd.start());
//   std::jthread errReader([&] { while (auto l = cmd.process->err()->readLine(); l && *l) ...; });
//   while (auto line = cmd.process->out()->readLine(); line && *line) ...;
//   auto status = cmd.process->wait(cancel);
// or, when the whole output is wanted at once, runToEnd(cmd, cancel).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "os/output_stream.h"

namespace ozmir::os {

enum class Output {
  Separate,  // standard output and standard error, each on its own pipe
  Combined,  // standard error joined into the standard output pipe
  Inherit,   // the child writes to this process's own streams
  Discard,   // both go to the null device
};

struct ProcessSpec {
  std::string program;                // a path, or a bare name looked up on PATH
  std::vector<std::string> args;      // without the program itself
  std::vector<std::string> extraEnv;  // "NAME=value", after the inherited environment;
                                      // an inherited entry of the same name is dropped
  std::filesystem::path workDir;      // empty: this process's working folder
  Output output = Output::Separate;
  // Left running when the program ends: what is opened for the user (a
  // browser, a document), never a worker of the program.
  bool outlivesProgram = false;
  // Above zero: the output is read at most once per this interval, from a
  // pipe large enough to hold what comes meanwhile. A child that writes a
  // line per item (rclone's log, a line per file copied) then wakes this
  // program once per interval instead of once per line; for long runs whose
  // output is read for progress, not answers.
  std::chrono::milliseconds outputPace{0};
};

// How a process ended.
struct ExitStatus {
  int code = -1;    // exit code; -1 when it was ended by a signal
  int signal = 0;   // the ending signal (Linux only)
  bool success() const { return code == 0; }
  // "exit status 3" or "signal: killed", the usual wording of a failed run.
  std::string describe() const;
};

class Process {
public:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program. The child gets the null device as standard input, no
  // console window, and a process group (Windows: job object) of its own.
  static Result<std::shared_ptr<Process>> start(const ProcessSpec& spec);

  int pid() const;

  // Standard output (or both streams with Output::Combined); null for
  // Output::Inherit and Output::Discard.
  OutputStream* out();
  // Standard error with Output::Separate, else null.
  OutputStream* err();

  // Waits for the process to end. When `cancel` is triggered or its deadline
  // passes first, the process and its children are killed and reaped, and the
  // error says why (ErrorKind::Cancelled or ErrorKind::Timeout). Safe to call
  // again (and from several threads): later calls return the same status.
  Result<ExitStatus> wait(const Cancel& cancel = Cancel::none());

  // Forcibly ends the process and every process started under it (its whole
  // group). Does not reap: the owner's wait() does. Fails with "process
  // already finished" when nothing of the group is left.
  Status kill();

  // The exit status once wait() has seen it.
  std::optional<ExitStatus> exitStatus() const;

private:
  std::unique_ptr<Impl> impl_;
};

// A command that is built first and started later, as callers build a
// command line, adjust it, then run it.
struct Command {
  ProcessSpec spec;
  std::shared_ptr<Process> process;  // set by a successful start()

  Status start();
  bool started() const { return process != nullptr; }
};

// Everything a run to its end gave.
struct RunResult {
  Status status;        // ok when the process ran to its end; else why it did not
                        // (start failure, ErrorKind::Cancelled, ErrorKind::Timeout)
  ExitStatus exit;      // valid when status is ok
  std::string out;      // standard output (with Output::Combined, both streams)
  std::string err;      // standard error with Output::Separate
  // The run as one status: start/cancel/timeout errors, or "exit status N".
  Status asStatus() const;
};

// Starts the command unless already started, reads its streams to their end
// while waiting, and returns what it wrote. On cancellation or deadline the
// process tree is killed; the output read so far is kept.
RunResult runToEnd(Command& cmd, const Cancel& cancel = Cancel::none());

// The cancellation's kill may end a process before its wait notices the
// cancellation: the process then seems to have failed on its own. A failed
// exit with the cancellation fired is reported as the cancellation.
Result<ExitStatus> exitOrCancelled(Result<ExitStatus> exit, const Cancel& cancel);

// Whether a process with this id exists (it may belong to someone else).
bool isProcessAlive(int64_t pid);

// The full path of the running program.
Result<std::filesystem::path> executablePath();

// "rclone" on Linux, "rclone.exe" on Windows.
std::string executableName(std::string_view base);

// The first file called `name` on PATH that is executable and is not
// `skip` (compared after resolving links), or nothing.
std::optional<std::filesystem::path> findOnPath(std::string_view name,
                                                const std::filesystem::path& skip = {});

// Replaces this process by `program` with the same streams (Windows: runs it
// and exits with its status). Returns only on failure.
Status execReplace(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv);

// The inherited environment with `extra` applied: entries named in `extra`
// are dropped, then `extra` follows in order (so it ends the list). Names
// compare without case on Windows. Both platforms build the child's
// environment with it.
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& inherited,
                                          const std::vector<std::string>& extra,
                                          bool namesIgnoreCase = false);

}  // namespace ozmir::os
