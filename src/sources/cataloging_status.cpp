/*
 * Records cataloguing progress and answers polls about it. Writers change the record under an
 * exclusive lock and readers copy it whole under a shared one, so the figures in one answer belong
 * together. Between two resets, ready can be raised but not cleared.
 */
#include "sources/cataloging_status.h"
#include "sources/cataloguer.h"

#include <algorithm>
#include <mutex>


namespace ozmir::sources {

void CatalogingStatusRecord::reset(int64_t totalRoots) {
  std::unique_lock lock(statusMu_);
  status_ = CatalogingStatus{.totalRoots = totalRoots};
}

void CatalogingStatusRecord::setCounts(int64_t files, int64_t elements) {
  std::unique_lock lock(statusMu_);
  status_.totalFiles = files;
  status_.totalElements = elements;
  // Zero files leave ready as it was, even when folders were counted.
  if (files > 0) status_.ready = true;
}

void CatalogingStatusRecord::rootListed(int64_t files, int64_t elements) {
  std::unique_lock lock(statusMu_);
  status_.processedRoots++;
  status_.totalFiles = files;
  status_.totalElements = elements;
}

void CatalogingStatusRecord::raiseCounts(int64_t files, int64_t folders) {
  std::unique_lock lock(statusMu_);
  // With 10 files and 12 elements held, a call with 8 files and 5 folders keeps 10 and lifts the
  // elements to 13.
  status_.totalFiles = std::max(status_.totalFiles, files);
  status_.totalElements = std::max(status_.totalElements, files + folders);
  if (status_.totalElements > 0) status_.ready = true;
}

void CatalogingStatusRecord::addProcessedRoot() {
  std::unique_lock lock(statusMu_);
  status_.processedRoots++;
}

bool CatalogingStatusRecord::markReady() {
  std::unique_lock lock(statusMu_);
  // Test and set share one lock, so at most one caller gets true between resets.
  return !std::exchange(status_.ready, true);
}

CatalogingStatus CatalogingStatusRecord::snapshot() const {
  std::shared_lock lock(statusMu_);
  return status_;
}

}  // namespace ozmir::sources

namespace ozmir::sources {

CatalogingStatus Cataloguer::GetCatalogingStatus() const { return status_.snapshot(); }

std::tuple<bool, int64_t, int64_t, int64_t> Cataloguer::GetCatalogingProgress() const {
  auto s = status_.snapshot();
  return {s.ready, s.totalFiles, s.processedRoots, s.totalRoots};
}

bool Cataloguer::IsCatalogingReady() const { return status_.snapshot().ready; }

}  // namespace ozmir::sources
