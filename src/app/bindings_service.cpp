/*
 * Registers three queries of the status service, each by id. Each handler calls cancel() when it
 * runs, so it gets the cancellation of that moment.
 */
#include "app/bindings.h"
#include "status/service.h"

namespace ozmir::app {

void bindService(bridge::Registry& r, status::Service& s, CancelSource cancel) {
  using Id = int64_t;
  r.bind("Service", "GetFileCount", [&s, cancel](Id p) { return s.GetFileCount(cancel(), p); });
  r.bind("Service", "GetTransferStats", [&s, cancel](Id p) { return s.GetTransferStats(cancel(), p); });
  r.bind("Service", "GetFailedFiles", [&s, cancel](Id p) { return s.GetFailedFiles(cancel(), p); });
}

}  // namespace ozmir::app
