#pragma once
// The catalogue of the data folder, opened and brought up to date, as every
// start needs it (the window and the import command).
#include <filesystem>

#include "catalogue/repo.h"
#include "core/result.h"

namespace ozmir::app {

// Opens catalogue.db in `dataDir`, the program's data folder, and runs the
// migrations of earlier versions (a migration that fails is logged, not
// fatal).
Result<catalogue::Repo> openProgramCatalogue(const std::filesystem::path& dataDir);

}  // namespace ozmir::app
