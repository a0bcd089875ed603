// The rclone processes this program started: the copies, killed when the
// window closes, and the sign-in processes, ended before a new sign-in.
// Only processes started here are ever ended; a user's own rclone jobs on
// the same machine are left alone.
#include "core/logger.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

namespace {
using Table = std::map<int, std::shared_ptr<os::Process>>;

void track(std::mutex& mu, Table& table, const os::Command& cmd) {
  if (!cmd.process) return;
  std::lock_guard lock(mu);
  table[cmd.process->pid()] = cmd.process;
}

void untrack(std::mutex& mu, Table& table, const os::Command& cmd) {
  if (!cmd.process) return;
  std::lock_guard lock(mu);
  table.erase(cmd.process->pid());
}

std::vector<std::shared_ptr<os::Process>> snapshot(std::mutex& mu, const Table& table) {
  std::lock_guard lock(mu);
  std::vector<std::shared_ptr<os::Process>> list;
  for (const auto& [pid, p] : table)
    if (p) list.push_back(p);
  return list;
}
}  // namespace

void Rclone::trackProcess(const os::Command& cmd) { track(mu, processes, cmd); }
void Rclone::untrackProcess(const os::Command& cmd) { untrack(mu, processes, cmd); }
void Rclone::trackAuthProcess(const os::Command& cmd) { track(mu, authProcesses, cmd); }
void Rclone::untrackAuthProcess(const os::Command& cmd) { untrack(mu, authProcesses, cmd); }

void Rclone::KillAllRcloneProcesses() {
  OZ_LOG("[Rclone] Killing tracked rclone processes on app shutdown");
  // Kills happen outside the lock: a copy that ends meanwhile only yields a
  // logged failure.
  for (const auto& p : snapshot(mu, processes)) {
    if (auto st = p->kill()) OZ_LOG("[Rclone] Killed rclone process {}", p->pid());
    else OZ_LOG("[Rclone] Failed to kill rclone process {}: {}", p->pid(), st.error());
  }
}

void Rclone::StopBackgroundWork() { background_.stopAndJoin(); }

bool Rclone::startBackground(std::function<void(std::stop_token)> fn) { return background_.start(std::move(fn)); }

void Rclone::killOldAuthServers() {
  // Each sign-in process is ended with everything it started; the
  // connection waiting on it then fails with rclone's error.
  for (const auto& p : snapshot(mu, authProcesses)) {
    if (auto st = p->kill()) OZ_LOG("[Rclone] Ended rclone sign-in process {}", p->pid());
  }
}

void Rclone::CancelExternalProviderOAuth() {
  OZ_LOG("[Rclone] Cancelling external provider OAuth flow");
  killOldAuthServers();
}

}  // namespace ozmir::rclone
