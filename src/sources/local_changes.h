#pragma once
// What changed in a local selection since the catalogue last saw it: the
// chosen folders are walked again and compared with their catalogue rows,
// file by file by size and modification time.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/pass_records.h"
#include "core/cancel.h"
#include "core/result.h"
#include "core/time_text.h"

namespace ozmir::catalogue {
class Repo;
}

namespace ozmir::sources {

// A file as the catalogue holds it.
struct CataloguedFile {
  int64_t size = 0;
  Time modified;
  std::string status;
};

enum class FileChange { Same, Added, Changed, Retried };

// How a file found in the source compares with its catalogue row (null:
// none). A file that failed before and did not change is sent again; one
// still waiting to be sent ('seen') goes with the rest of what is left.
FileChange classifyFile(const CataloguedFile* known, int64_t size, Time modified);

// A chosen folder: its catalogue name and its folder on this computer.
struct ChosenFolder {
  std::string name;
  std::string localPath;
};

Result<catalogue::SourceChanges> findLocalChanges(const Cancel& cancel, catalogue::Repo& repo, int64_t providerId,
                                                  const std::vector<ChosenFolder>& roots);

}  // namespace ozmir::sources
