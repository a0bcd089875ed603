// The platform-neutral half of child processes: commands, runs to the end,
// exit texts and the environment merge.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "os/process.h"

namespace ozmir::os {

Status Command::start() {
  if (process) return fail("command already started");
  process = OZ_TRY(Process::start(spec));
  return ok();
}

Status RunResult::asStatus() const {
  if (!status) return status;
  if (!exit.success()) return fail(exit.describe());
  return ok();
}

namespace {
// Reads one stream to its end into `into`; a read error ends it quietly (the
// exit status tells the caller what happened).
void drain(OutputStream* s, std::string& into) {
  if (!s) return;
  if (auto all = s->readAll()) into = std::move(*all);
}
}  // namespace

RunResult runToEnd(Command& cmd, const Cancel& cancel) {
  RunResult r;
  if (!cmd.started()) {
    if (auto st = cmd.start(); !st) {
      r.status = st;
      return r;
    }
  }
  Process& p = *cmd.process;

  std::mutex doneMu;  // guards readersLeft
  std::condition_variable doneCv;
  int readersLeft = 0;
  std::vector<std::jthread> readers;
  for (auto [stream, into] : {std::pair{p.out(), &r.out}, std::pair{p.err(), &r.err}}) {
    if (!stream) continue;
    ++readersLeft;
    readers.emplace_back([&, stream, into] {
      drain(stream, *into);
      std::lock_guard lock(doneMu);
      --readersLeft;
      doneCv.notify_all();
    });
  }

  auto exit = p.wait(cancel);
  // A grandchild that outlives the process may hold the pipes open; give up
  // on it when the caller's cancellation or deadline comes.
  {
    std::unique_lock lock(doneMu);
    while (readersLeft > 0) {
      if (cancel.done()) {
        lock.unlock();
        (void)p.kill();
        lock.lock();
        doneCv.wait(lock, [&] { return readersLeft == 0; });
        break;
      }
      doneCv.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  readers.clear();
  if (exit) r.exit = *exit;
  if (auto checked = exitOrCancelled(std::move(exit), cancel); !checked) r.status = std::unexpected(checked.error());
  return r;
}

Result<ExitStatus> exitOrCancelled(Result<ExitStatus> exit, const Cancel& cancel) {
  if (exit && !exit->success()) {
    if (auto why = cancel.check(); !why) return std::unexpected(why.error());
  }
  return exit;
}

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& inherited,
                                          const std::vector<std::string>& extra,
                                          bool namesIgnoreCase) {
  auto nameOf = [&](std::string_view entry) {
    // Windows keeps per-drive entries such as "=C:=C:\x": their name starts
    // with "=", so the separator is searched after the first character.
    std::size_t eq = entry.find('=', entry.empty() ? 0 : 1);
    std::string name(entry.substr(0, eq));
    return namesIgnoreCase ? toLowerAscii(name) : name;
  };
  std::vector<std::string> names;
  for (const auto& e : extra) names.push_back(nameOf(e));
  std::vector<std::string> env;
  env.reserve(inherited.size() + extra.size());
  for (const auto& e : inherited) {
    std::string n = nameOf(e);
    bool replaced = false;
    for (const auto& x : names) replaced = replaced || x == n;
    if (!replaced) env.push_back(e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace ozmir::os
