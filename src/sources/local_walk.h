#pragma once
// Local cataloguing: walks the chosen folders and writes every folder and
// file into the catalogue as the local provider. The walk runs on the
// caller's thread; one writer thread owns the catalogue transaction, fed
// batches of 25000 records through a queue of 4.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/records.h"
#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::catalogue {
class Repo;
}
namespace ozmir::status {
class Service;
}

namespace ozmir::sources {

class CatalogingStatusRecord;

inline constexpr size_t kLocalBatchSize = 25000;
inline constexpr size_t kLocalBatchQueue = 4;

struct LocalCounts {
  int64_t files = 0;
  int64_t folders = 0;
};

// `syncer` publishes the counts of the write into `repo`, its catalogue.
Result<LocalCounts> indexLocalSelection(const Cancel& cancel, catalogue::Repo& repo, status::Service* syncer,
                                        CatalogingStatusRecord& status, int64_t providerId,
                                        const std::vector<std::string>& paths);

// The name a chosen folder has in the catalogue and on the platform: the
// last element of the cleaned path ("D:\Data\Projets" -> "Projets").
std::string localRootName(std::string_view path);

// Each chosen folder becomes a folder of its own name on the platform and in
// the catalogue: two of the same name would mix their files.
Status checkDistinctRootNames(const std::vector<std::string>& paths);
// Text after the last "." of a name, the dot included; empty without one.
std::string localMimeType(std::string_view name);

}  // namespace ozmir::sources
