#pragma once
// The catalogue of the data folder, opened and brought up to date, as every
// start needs it (the window and the import command).
#include "catalogue/repo.h"
#include "core/result.h"

namespace ozmir::app {

// Opens catalogue.db in the data folder and runs the migrations of earlier
// versions (a migration that fails is logged, not fatal).
Result<catalogue::Repo> openProgramCatalogue();

}  // namespace ozmir::app
