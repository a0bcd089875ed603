// Built without a window toolkit: only --headless runs.
#include "os/window.h"

namespace ozmir::os {

Result<std::unique_ptr<Window>> createWindow(WindowOptions) {
  return fail("this build has no window; run with --headless");
}

}  // namespace ozmir::os
