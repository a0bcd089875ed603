/*
 * Stores what the copies work with: the services are held by reference and must outlive the
 * importer, while the tuning and data directory are its own.
 */
#include "transfer/importer.h"

namespace ozmir::transfer {

Importer::Importer(rclone::Rclone& rclone, catalogue::Repo& repo, status::Service& catalogue, Engine& engine,
                   sources::Cataloguer& sources, TransferTuning tuning, std::filesystem::path dataDir)
    : rc_(rclone),
      repo_(repo),
      svc_(catalogue),
      engine_(engine),
      sources_(sources),
      tuning_(std::move(tuning)),
      dataDir_(std::move(dataDir)) {}

}  // namespace ozmir::transfer
