// The signal of a running full catalogue wipe: cataloguing waits for it so
// that its writes do not land in tables about to be dropped.
#include <future>

#include "core/logger.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

struct WipeSignal {
  std::promise<void> done;
  std::shared_future<void> waiter = done.get_future().share();
};

std::shared_ptr<WipeSignal> Rclone::beginWipeSignal() {
  auto signal = std::make_shared<WipeSignal>();
  std::lock_guard lock(wipeMu);
  wipeDone = signal;
  return signal;
}

void Rclone::endWipeSignal(const std::shared_ptr<WipeSignal>& signal) {
  {
    std::lock_guard lock(wipeMu);
    if (wipeDone == signal) wipeDone.reset();
  }
  signal->done.set_value();
}

void Rclone::waitForWipeDone() {
  std::shared_future<void> waiter;
  {
    std::lock_guard lock(wipeMu);
    if (!wipeDone) return;
    waiter = wipeDone->waiter;
  }
  OZ_LOG("[wipe] waiting for background wipe to finish\u2026");
  waiter.wait();
  OZ_LOG("[wipe] background wipe done, proceeding");
}

}  // namespace ozmir::rclone
