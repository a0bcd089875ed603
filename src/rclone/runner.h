#pragma once
// Runner: the one way this program starts rclone. Every command line gets
// "--config" and the configuration file first, the OAuth port and the
// program's proxy in its environment and a log line with its secrets
// masked; every process is in the runner's table from its start until its
// handle is dropped, so a shut-down reaches all of them; and the caller's
// cancellation ends the process with everything it started.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "os/process.h"

namespace ozmir::rclone {

// Sign-in processes are kept apart from the others: only they are ended
// before a new sign-in or when the user cancels one.
enum class ProcessRole { Work, SignIn };

class Runner;

// A started rclone process, in the runner's table while this handle lives.
// A process still running when its handle is dropped is ended: no rclone
// outlives the call that started it.
class RunningProcess {
public:
  RunningProcess(RunningProcess&&) noexcept = default;
  RunningProcess& operator=(RunningProcess&&) = delete;
  RunningProcess(const RunningProcess&) = delete;
  ~RunningProcess();

  os::Process& process() { return *process_; }
  const std::shared_ptr<os::Process>& shared() const { return process_; }
  // Waits under the cancellation given at the start.
  Result<os::ExitStatus> wait() { return os::exitOrCancelled(process_->wait(cancel_), cancel_); }

private:
  friend class Runner;
  using OnCancel = std::stop_callback<std::function<void()>>;
  RunningProcess(Runner& runner, std::shared_ptr<os::Process> process, Cancel cancel);

  Runner* runner_;
  std::shared_ptr<os::Process> process_;
  Cancel cancel_;
  std::unique_ptr<OnCancel> onCancel_;
};

class Runner {
public:
  // "--transfers" and "--checkers" are read from the settings here, once.
  Runner(std::string program, std::filesystem::path configPath);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner();

  const std::string& program() const { return program_; }
  const std::filesystem::path& configPath() const { return configPath_; }
  // "--transfers" N "--checkers" M.
  std::vector<std::string> concurrencyArgs() const;

  // The process specification of `args`, not started and not logged.
  os::ProcessSpec spec(const std::vector<std::string>& args, os::Output output = os::Output::Separate) const;

  // Runs before every start, with the command line: the platform's token is
  // renewed there when a run is about to start with one that expires soon.
  using BeforeStart = std::function<void(const Cancel&, const std::vector<std::string>& args)>;
  void setBeforeStart(BeforeStart hook) { beforeStart_ = std::move(hook); }

  // Starts rclone with `args`. Fails with "failed to start rclone: ..." and,
  // once the runner is closed, with "the program is closing".
  Result<RunningProcess> start(const Cancel& cancel, const std::vector<std::string>& args,
                               os::Output output = os::Output::Separate, ProcessRole role = ProcessRole::Work);

  // Both output streams, line by line, handed over in small batches on the
  // caller's thread; the exit status once every line was handed over.
  using OnLines = std::function<void(std::span<const std::string>)>;
  Result<os::ExitStatus> run(const Cancel& cancel, const std::vector<std::string>& args, const OnLines& onLines);

  // The whole output once the process ended; a start failure is in `status`.
  os::RunResult capture(const Cancel& cancel, const std::vector<std::string>& args,
                        os::Output output = os::Output::Separate, ProcessRole role = ProcessRole::Work);

  // Ends every running process of `role` with what it started.
  void killAll(ProcessRole role);
  // Shut-down: ends every process and refuses new ones.
  void close();
  // Processes of `role` in the table.
  std::size_t running(ProcessRole role) const;

private:
  friend class RunningProcess;
  Result<RunningProcess> startSpec(const Cancel& cancel, const os::ProcessSpec& spec, ProcessRole role);
  struct Entry {
    ProcessRole role;
    std::shared_ptr<os::Process> process;
  };
  void untrack(int pid);
  std::vector<std::shared_ptr<os::Process>> snapshot(ProcessRole role) const;

  const std::string program_;
  const std::filesystem::path configPath_;
  const int transfers_;
  const int checkers_;
  BeforeStart beforeStart_;  // set once, before any start

  mutable std::mutex processesMu_;  // guards processes_ and closed_
  std::map<int, Entry> processes_;
  bool closed_ = false;
};

}  // namespace ozmir::rclone
