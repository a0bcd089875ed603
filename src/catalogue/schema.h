#pragma once
// The catalogue's schema: the embedded script run at every start, and the
// opening of catalogue.db that start-up uses.
#include <filesystem>
#include <memory>

#include "catalogue/db.h"
#include "core/result.h"

namespace ozmir::catalogue {

// Creates what is missing (tables, indexes), fills missing provider last-use
// times and sets the connection's journal and cache settings.
Status applySchema(Db& db);

// Opens the catalogue file, owner-only when it is created, and applies the
// schema. A file that is not a database, or that cannot be opened, fails.
Result<std::shared_ptr<Db>> openCatalogue(const std::filesystem::path& file);

}  // namespace ozmir::catalogue
