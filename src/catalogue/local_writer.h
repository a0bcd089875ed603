#pragma once
// The bulk writer of local cataloguing: one transaction, two statements
// prepared once, plain inserts. It holds the process's only catalogue
// connection until Commit or Rollback; destroying it open rolls back.
#include <span>

#include "catalogue/db.h"
#include "catalogue/records.h"

namespace ozmir::catalogue {

class LocalCatalogueWriter {
public:
  LocalCatalogueWriter(LocalCatalogueWriter&&) noexcept = default;
  LocalCatalogueWriter& operator=(LocalCatalogueWriter&&) noexcept = default;
  ~LocalCatalogueWriter();

  // Folders first, then files, in list order; the first failure is returned
  // at once and the caller must roll back. A folder already catalogued is
  // replaced (back to "pending"); a file already catalogued fails the batch
  // with ErrorKind::Uniqueness.
  Status WriteBatch(std::span<const Folder> folders, std::span<const File> files);

  // Both do nothing once the writer is closed.
  Status Commit();
  Status Rollback();

private:
  friend class Repo;
  LocalCatalogueWriter(Tx tx, Stmt folderInsert, Stmt fileInsert)
      : tx_(std::move(tx)), folderInsert_(std::move(folderInsert)), fileInsert_(std::move(fileInsert)) {}
  Status finish(bool commit);

  Tx tx_;  // declared first: ends after the statements are closed
  Stmt folderInsert_;
  Stmt fileInsert_;
  bool closed_ = false;
};

}  // namespace ozmir::catalogue
