#pragma once
// The cataloguing status: how far the listing of the chosen folders has got,
// shared by local and remote cataloguing and polled by the front-end while
// a listing runs. The cataloguer owns the one record, behind its own
// reader-writer lock.
#include <cstdint>
#include <shared_mutex>

#include <nlohmann/json.hpp>

namespace ozmir::sources {

struct CatalogingStatus {
  bool ready = false;          // "ready": files (or, locally, any element) are catalogued
  int64_t totalFiles = 0;      // "totalFiles"
  int64_t totalElements = 0;   // "totalElements": files plus folders
  int64_t processedRoots = 0;  // "processedRoots"
  int64_t totalRoots = 0;      // "totalRoots"

  bool operator==(const CatalogingStatus&) const = default;
};

inline void to_json(nlohmann::json& j, const CatalogingStatus& s) {
  j = nlohmann::json{{"ready", s.ready},
                     {"totalFiles", s.totalFiles},
                     {"totalElements", s.totalElements},
                     {"processedRoots", s.processedRoots},
                     {"totalRoots", s.totalRoots}};
}

class CatalogingStatusRecord {
public:
  // A new cataloguing: not ready, nothing counted, `totalRoots` to do.
  void reset(int64_t totalRoots);

  // Remote cataloguing: the totals are the running counts as they stand;
  // ready once a file is counted.
  void setCounts(int64_t files, int64_t elements);
  // Remote cataloguing, a root listed to its end.
  void rootListed(int64_t files, int64_t elements);

  // Local cataloguing: totals only grow within one cataloguing, and any
  // element (an empty chosen folder too) makes it ready.
  void raiseCounts(int64_t files, int64_t folders);
  void addProcessedRoot();

  // Marks it ready; false when it already was.
  bool markReady();

  CatalogingStatus snapshot() const;

private:
  mutable std::shared_mutex statusMu_;  // guards status_
  CatalogingStatus status_;
};

}  // namespace ozmir::sources
