#pragma once
// The objects behind the page's "Rclone" calls, built in the order of their
// dependencies: the rclone driver and the catalogue service come from the
// start-up; the cataloguer, the transfer engine, the importer and the
// catalogue upkeep are owned here. Each bound method calls the object that
// owns its work.
#include "core/settings.h"
#include "imports/imports.h"
#include "ntfs/rights.h"
#include "platform/http_client.h"
#include "sources/cataloguer.h"
#include "sources/connectors.h"
#include "transfer/catalogue_upkeep.h"
#include "transfer/engine.h"
#include "transfer/importer.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::catalogue {
class Repo;
}
namespace ozmir::status {
class Service;
}

namespace ozmir::app {

struct Backend {
  // `settings` are the start-up's (each object keeps what it needs);
  // `dataDir` is the program's data folder (the files a copy and the rights
  // keep beside the catalogue); `onNote` hears the lines of what an import does.
  Backend(rclone::Rclone& rclone, catalogue::Repo& repo, status::Service& service, const core::Settings& settings,
          const std::filesystem::path& dataDir, imports::Imports::NoteFn onNote = {})
      : rclone(rclone),
        repo(repo),
        service(service),
        sources(rclone, repo, service),
        engine(service, sources),
        importer(rclone, repo, service, engine, sources,
                 {.logLevel = settings.rcloneLogLevel,
                  .transfers = settings.rcloneTransfers,
                  .checkers = settings.rcloneCheckers},
                 dataDir),
        upkeep(repo, service, sources, engine, dataDir),
        connectors(rclone, platform::sharedHttpClient()),
        rights(rclone, sources, dataDir),
        imports({rclone, repo, service, sources, importer, upkeep}, std::move(onNote)) {
    connectors.installHooks();
    if (ntfs::ntfsSupported()) importer.setRightsStep(&rights);
  }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Shut-down: every rclone process ends and no new one starts, then the
  // background work (a running full wipe finishes its statement) is waited
  // for.
  void shutdown();

  rclone::Rclone& rclone;
  catalogue::Repo& repo;  // the catalogue that `service` changes; its owner is the start-up
  status::Service& service;
  sources::Cataloguer sources;
  transfer::Engine engine;
  transfer::Importer importer;
  transfer::CatalogueUpkeep upkeep;
  sources::Connectors connectors;  // the repairs it plugs into `rclone` run on connections
  ntfs::Rights rights;             // the importer's rights step where NTFS rights are read
  imports::Imports imports;        // the one import, whoever started it
};

}  // namespace ozmir::app
