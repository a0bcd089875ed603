#include "app/backend.h"

#include "rclone/rclone.h"

namespace ozmir::app {

void Backend::shutdown() {
  // The calls' cancellation has asked already; this ends what is left and
  // refuses new processes from calls still on their way.
  imports.close();
  rclone.runner().close();
  imports.shutdown();
  rclone.StopBackgroundWork();
  upkeep.StopBackgroundWork();
  rights.StopBackgroundWork();
}

}  // namespace ozmir::app
