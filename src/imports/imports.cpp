#include "imports/imports.h"

#include "core/logger.h"

namespace ozmir::imports {

Imports::Imports(ImportParts parts, NoteFn onNote) : parts_(parts), onNote_(std::move(onNote)) {}

Imports::~Imports() { shutdown(); }

Result<ImportState> Imports::start(ImportPlan plan) {
  OZ_CHECK(checkPlan(plan));
  std::lock_guard starting(startMu_);
  {
    std::lock_guard lock(stateMu_);
    if (closed_) return fail("the program is closing", ErrorKind::Cancelled);
    if (state_.Running) return fail("an import is already running");
  }
  // The last import's thread has ended its work; only its end is left.
  if (thread_.joinable()) thread_.join();
  ImportState started;
  {
    std::lock_guard lock(stateMu_);
    state_ = ImportState{};
    state_.ID = ++lastID_;
    state_.Running = true;
    state_.phase = Phase::Destination;
    state_.Plan = plan;
    state_.mode = plan.mode;
    state_.ProviderID = plan.ProviderID;
    answer_.reset();
    stop_ = std::stop_source();
    started = state_;
  }
  OZ_LOG("[import] {} started: {} {} folder(s) from {}", started.ID, modeName(plan.mode), plan.Roots.size(),
         plan.Source);
  thread_ = std::jthread([this, plan = std::move(plan), stop = stopToken()] {
    const Cancel cancel(stop);
    runImport(parts_, plan, cancel, *this);
    ImportState ended;
    {
      std::lock_guard lock(stateMu_);
      state_.Running = false;
      ended = state_;
    }
    changed_.notify_all();
    OZ_LOG("[import] {} ended: {}{}", ended.ID, outcomeName(ended.outcome),
           ended.Error.empty() ? "" : " (" + ended.Error + ")");
  });
  return started;
}

ImportState Imports::state() const {
  std::lock_guard lock(stateMu_);
  return state_;
}

Status Imports::answer(int64_t id, bool goOn) {
  {
    std::lock_guard lock(stateMu_);
    if (id != state_.ID || !state_.Running) return fail("that import is not running");
    if (!state_.AwaitingAnswer) return fail("the import asks no question");
    answer_ = goOn;
  }
  changed_.notify_all();
  return {};
}

void Imports::stop() {
  std::lock_guard lock(stateMu_);
  stop_.request_stop();
}

std::stop_token Imports::stopToken() const {
  std::lock_guard lock(stateMu_);
  return stop_.get_token();
}

ImportState Imports::wait(const Cancel& cancel) {
  std::unique_lock lock(stateMu_);
  changed_.wait(lock, cancel.token(), [this] { return !state_.Running; });
  return state_;
}

void Imports::close() {
  std::lock_guard lock(stateMu_);
  closed_ = true;
  stop_.request_stop();
}

void Imports::shutdown() {
  close();
  std::lock_guard starting(startMu_);
  if (thread_.joinable()) thread_.join();
}

void Imports::note(const std::string& line) {
  OZ_LOG("[import] {}", line);
  if (onNote_) onNote_(line);
}

void Imports::change(const std::function<void(ImportState&)>& edit) {
  {
    std::lock_guard lock(stateMu_);
    edit(state_);
  }
  changed_.notify_all();
}

bool Imports::goOnOverQuota(const Cancel& cancel) {
  std::unique_lock lock(stateMu_);
  changed_.wait(lock, cancel.token(), [this] { return answer_.has_value(); });
  const bool goOn = answer_.value_or(false);
  answer_.reset();
  return goOn && !cancel.done();
}

}  // namespace ozmir::imports
