#pragma once
// The program's import: at most one runs at a time, on a thread of its own,
// whoever started it. The window starts it and polls its state, so that a
// page reloaded or a window opened again finds it; the command starts it
// and waits for its end. It ends with the program (resumable), or when its
// starter stops it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/cancel.h"
#include "core/result.h"
#include "imports/import_run.h"

namespace ozmir::imports {

class Imports final : private RunSink {
public:
  using NoteFn = std::function<void(const std::string&)>;
  // `onNote` hears each line of what the import does (the command prints
  // them); they go to the log in any case.
  explicit Imports(ImportParts parts, NoteFn onNote = {});
  ~Imports() override;
  Imports(const Imports&) = delete;
  Imports& operator=(const Imports&) = delete;

  // Starts `plan`; refused while an import runs. The state as it starts.
  Result<ImportState> start(ImportPlan plan);
  ImportState state() const;
  // The user's answer to the quotas' refusal of import `id`.
  Status answer(int64_t id, bool goOn);
  // Asks the running import to stop; what it sent stays sent and a resume
  // goes on from there.
  void stop();
  // The state once the running import has ended (at once when none runs),
  // or as it stands when `cancel` ends the wait.
  ImportState wait(const Cancel& cancel);
  // No import starts any more, and the running one is asked to stop.
  void close();
  // close(), then waits for the running import's thread.
  void shutdown();

private:
  void note(const std::string& line) override;
  void change(const std::function<void(ImportState&)>& edit) override;
  bool goOnOverQuota(const Cancel& cancel) override;
  std::stop_token stopToken() const;

  ImportParts parts_;
  NoteFn onNote_;
  std::mutex startMu_;  // one start (or shut-down) at a time
  mutable std::mutex stateMu_;  // guards state_, answer_, closed_, lastID_, stop_
  std::condition_variable_any changed_;
  ImportState state_;
  std::optional<bool> answer_;
  bool closed_ = false;
  int64_t lastID_ = 0;
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace ozmir::imports
