#include "transfer/rclone_run.h"

#include <atomic>
#include <thread>

#include "core/channel.h"
#include "core/logger.h"
#include "rclone/rclone.h"

namespace ozmir::transfer {

namespace {
constexpr std::size_t kParseBatch = 64;
constexpr auto kParseLatency = std::chrono::milliseconds(20);  // a line waits at most this long
}  // namespace

Result<os::ExitStatus> runRcloneLines(rclone::Rclone& rc, const std::vector<std::string>& args, const Cancel& cancel,
                                      const std::function<void(const std::string&)>& onLine) {
  os::Command cmd{.spec = {.program = rc.RclonePath, .args = args}};
  if (auto st = cmd.start(); !st) return std::unexpected(Error::wrap("failed to start rclone", st.error()));
  rc.trackProcess(cmd);
  struct Untrack {
    rclone::Rclone& rc;
    os::Command& cmd;
    ~Untrack() { rc.untrackProcess(cmd); }
  } untrack{rc, cmd};

  Channel<std::string> lines(kLineQueueCapacity);
  std::atomic<int> open{2};
  auto reader = [&](os::OutputStream* stream) {
    for (;;) {
      auto line = stream->readLine();
      if (!line) {
        OZ_LOG("[rclone] scanner error: {}", line.error());
        break;
      }
      if (!*line) break;
      lines.put(std::move(**line));
    }
    if (--open == 0) lines.close();
  };
  std::jthread out(reader, cmd.process->out());
  std::jthread err(reader, cmd.process->err());
  // Ending the process on cancellation also ends both streams.
  std::stop_callback onCancel(cancel.token(), [&] { (void)cmd.process->kill(); });
  // Lines are parsed in small batches: a hand-over per line cost a thread
  // switch per file copied, a second core's worth on small files.
  std::vector<std::string> batch;
  while (lines.takeBatch(batch, kParseBatch, kParseBatch, std::chrono::steady_clock::now() + kParseLatency))
    for (const auto& line : batch) onLine(line);
  out.join();
  err.join();
  return cmd.process->wait(cancel);
}

}  // namespace ozmir::transfer
