#pragma once
// One import from its plan to its end: the destination, the cataloguing (or
// the catalogue's comparison with the source), the quotas, the name check,
// the copy with its pass record, and the verification of a cloud copy. It
// runs on its caller's thread and tells its owner how it stands through
// RunSink; the window and the command differ only in their owner.
#include <functional>
#include <string>

#include "core/cancel.h"
#include "imports/state.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::catalogue {
class Repo;
}
namespace ozmir::status {
class Service;
}
namespace ozmir::sources {
class Cataloguer;
}
namespace ozmir::transfer {
class Importer;
class CatalogueUpkeep;
}  // namespace ozmir::transfer

namespace ozmir::imports {

// The program's objects an import works with; they outlive it.
struct ImportParts {
  rclone::Rclone& rclone;
  catalogue::Repo& repo;
  status::Service& service;
  sources::Cataloguer& sources;
  transfer::Importer& importer;
  transfer::CatalogueUpkeep& upkeep;
};

class RunSink {
public:
  virtual ~RunSink() = default;
  // A line of what the import does, for a person following it.
  virtual void note(const std::string& line) = 0;
  virtual void change(const std::function<void(ImportState&)>& edit) = 0;
  // The quotas refused the copy: whether the user goes on anyway. False
  // when the wait ends with `cancel`.
  virtual bool goOnOverQuota(const Cancel& cancel) = 0;
};

// Runs `plan` to its end; the state's outcome says how it ended.
void runImport(ImportParts parts, const ImportPlan& plan, const Cancel& cancel, RunSink& sink);

// The platform remote every import writes to (a section of rclone.conf).
inline constexpr const char* kPlatformRemote = "arvello";

}  // namespace ozmir::imports
