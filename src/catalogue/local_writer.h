#pragma once
// The bulk writer of local cataloguing: plain inserts through two prepared
// statements inside a transaction that holds the process's only catalogue
// connection until Commit, Rollback or CommitAndBegin; destroying it open
// rolls back what was written since the last commit.
#include <functional>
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
  // Elements left out of the catalogue, recorded in the same transaction.
  Status WriteNotImported(std::span<const NotImported> items);

  // Commits what was written and begins the next transaction, so that other
  // threads (the window's polls) get the connection in between instead of
  // waiting for a whole cataloguing. A later Rollback undoes only what came
  // after. Fails once the writer is closed. `committed` runs once the commit
  // has succeeded and before any waiting thread gets the connection (see
  // Tx::commit).
  Status CommitAndBegin(const std::function<void()>& committed = {});

  // Both do nothing once the writer is closed.
  Status Commit();
  // Commits the last rows of a cataloguing that finished, clearing the
  // provider's unfinished mark in the same transaction.
  Status CommitComplete(int64_t providerId);
  Status Rollback();

private:
  friend class Repo;
  LocalCatalogueWriter(Db& db, Tx tx, Stmt folderInsert, Stmt fileInsert)
      : db_(&db), tx_(std::move(tx)), folderInsert_(std::move(folderInsert)), fileInsert_(std::move(fileInsert)) {}
  Status finish(bool commit);
  Status prepare();

  Db* db_;

  Tx tx_;  // declared first: ends after the statements are closed
  Stmt folderInsert_;
  Stmt fileInsert_;
  bool closed_ = false;
};

}  // namespace ozmir::catalogue
