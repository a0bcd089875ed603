// The signal of a running full catalogue wipe: cataloguing waits for it so
// that its writes do not land in tables about to be dropped.
#include <future>

#include "core/logger.h"
#include "sources/cataloguer.h"

namespace ozmir::sources {

struct Cataloguer::WipeSignal {
  std::promise<void> done;
  std::shared_future<void> waiter = done.get_future().share();
};

std::shared_ptr<Cataloguer::WipeSignal> Cataloguer::beginWipeSignal() {
  auto signal = std::make_shared<WipeSignal>();
  std::lock_guard lock(wipeMu_);
  wipeDone_ = signal;
  return signal;
}

void Cataloguer::endWipeSignal(const std::shared_ptr<WipeSignal>& signal) {
  {
    std::lock_guard lock(wipeMu_);
    if (wipeDone_ == signal) wipeDone_.reset();
  }
  signal->done.set_value();
}

void Cataloguer::waitForWipeDone() {
  std::shared_future<void> waiter;
  {
    std::lock_guard lock(wipeMu_);
    if (!wipeDone_) return;
    waiter = wipeDone_->waiter;
  }
  OZ_LOG("[wipe] waiting for background wipe to finish\u2026");
  waiter.wait();
  OZ_LOG("[wipe] background wipe done, proceeding");
}

}  // namespace ozmir::sources
