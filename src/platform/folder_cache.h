#pragma once
// Child listings of platform folders shared by the workers that apply
// rights below one root: each parent is listed at most once at a time, and a
// completed listing answers every later question about that parent.
#include <future>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>

#include "core/cancel.h"
#include "core/result.h"
#include "rclone/rclone.h"

namespace ozmir::platform {

// The process-wide gate of 6 slots around concurrent platform folder
// listings (this cache) and rights requests.
std::counting_semaphore<>& platformLookupGate();
inline constexpr std::ptrdiff_t kPlatformLookupSlots = 6;

// Holds one slot of the gate while alive.
class PlatformLookupSlot {
public:
  PlatformLookupSlot() { platformLookupGate().acquire(); }
  ~PlatformLookupSlot() { platformLookupGate().release(); }
  PlatformLookupSlot(const PlatformLookupSlot&) = delete;
  PlatformLookupSlot& operator=(const PlatformLookupSlot&) = delete;
};

class ntfsFolderCache {
public:
  struct Child {
    std::string id;
    bool found = false;
  };

  // The id of the child named `lowerChildName` (already lower-cased) of the
  // parent folder. Concurrent questions about one parent share one listing;
  // those waiting on a listing that failed all receive its error, and the
  // next question lists the parent again.
  Result<Child> getOrFetchChildID(rclone::Rclone& rc, const Cancel& cancel, const std::string& parentID,
                                  const std::string& lowerChildName);

private:
  using ChildMap = std::map<std::string, std::string>;  // lower-case name -> id
  static Child lookup(const ChildMap& children, const std::string& name);

  std::mutex mu;  // guards byParent, inflight and lastErr
  std::map<std::string, ChildMap> byParent;
  std::map<std::string, std::shared_future<void>> inflight;
  std::map<std::string, Error> lastErr;
};

}  // namespace ozmir::platform
