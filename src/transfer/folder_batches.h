#pragma once
// Folder batches of a cloud source: one copy run per root, several at once,
// one status writer, then the catalogue is settled.
#include <functional>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

class Importer;

// Where a root lands inside the destination remote ("" for its top).
using DestinationOf = std::function<std::string(const std::string& root)>;

// Copies `roots` (already normalised) of `provider` into `dest`, then
// settles the catalogue. Fails only when every root failed.
Status runFolderBatch(Importer& importer, const Cancel& cancel, const catalogue::Provider& provider, const std::vector<std::string>& roots,
                      const std::string& dest, const DestinationOf& destinationOf);

}  // namespace ozmir::transfer
