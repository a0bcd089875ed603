/*
 * Finds a folder's child by name from a listing that threads share per parent. The first caller
 * marks the parent as in flight and lists it without holding the lock; the others wait on its
 * future, then read byParent or lastErr. A slot of the process-wide gate is held only during the
 * listing.
 */
#include "platform/folder_cache.h"

#include "core/text.h"
#include "platform/platform_api.h"

namespace ozmir::platform {

std::counting_semaphore<>& platformLookupGate() {
  static std::counting_semaphore<> gate(kPlatformLookupSlots);
  return gate;
}

ntfsFolderCache::Child ntfsFolderCache::lookup(const ChildMap& children, const std::string& name) {
  auto it = children.find(name);
  if (it == children.end()) return {};
  return Child{it->second, true};
}

Result<ntfsFolderCache::Child> ntfsFolderCache::getOrFetchChildID(rclone::Rclone& rc, const Cancel& cancel,
                                                                  const std::string& parentID,
                                                                  const std::string& lowerChildName) {
  std::unique_lock lock(mu);
  if (auto done = byParent.find(parentID); done != byParent.end()) return lookup(done->second, lowerChildName);

  if (auto running = inflight.find(parentID); running != inflight.end()) {
    // Copied before unlocking, because the listing thread erases the map entry while others may
    // still wait.
    std::shared_future<void> signal = running->second;
    lock.unlock();
    signal.wait();
    lock.lock();
    if (auto done = byParent.find(parentID); done != byParent.end()) return lookup(done->second, lowerChildName);
    if (auto err = lastErr.find(parentID); err != lastErr.end()) return std::unexpected(err->second);
    return Child{};
  }

  std::promise<void> completion;
  inflight[parentID] = completion.get_future().share();
  lock.unlock();

  Result<std::vector<rclone::RcloneItem>> listing;
  {
    PlatformLookupSlot slot;
    listing = ListArvelloFolders(rc, cancel, parentID);
  }
  ChildMap children;
  // Of two names that differ only in case, the later one in the listing wins.
  if (listing)
    for (const auto& item : *listing) children[toLowerAscii(item.Name)] = item.Path;

  lock.lock();
  if (listing) {
    byParent[parentID] = std::move(children);
    lastErr.erase(parentID);
  } else {
    lastErr.insert_or_assign(parentID, listing.error());
  }
  inflight.erase(parentID);
  // Comes last, so that waiters find the result or the error already stored.
  completion.set_value();
  if (!listing) return std::unexpected(listing.error());
  return lookup(byParent[parentID], lowerChildName);
}

}  // namespace ozmir::platform
