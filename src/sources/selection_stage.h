#pragma once
// The records of a cloud selection on their way to the catalogue. They are
// staged in chunks as the listing streams (temporary tables of the catalogue
// connection), so memory stays flat whatever the size of the drive, and
// merged in one transaction once every chosen folder was listed: a failed or
// interrupted listing leaves the catalogue as it was.
#include <cstdint>
#include <vector>

#include "catalogue/records.h"
#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::catalogue {
class Repo;
}

namespace ozmir::sources {

class SelectionStage {
public:
  SelectionStage(catalogue::Repo& repo, Cancel cancel) : repo_(repo), cancel_(std::move(cancel)) {}
  ~SelectionStage();
  SelectionStage(const SelectionStage&) = delete;
  SelectionStage& operator=(const SelectionStage&) = delete;

  Status begin();
  // A staging write that failed is kept (error()) and ends the staging: the
  // selection cannot be written whole any more.
  void addFolder(catalogue::Folder folder);
  void addFile(catalogue::File file);
  // Stages what is buffered.
  Status flush();
  const Status& error() const { return error_; }

  int64_t folderCount() const { return folders_; }
  int64_t fileCount() const { return files_; }
  int64_t elementCount() const { return folders_ + files_; }

private:
  void flushIfFull();

  catalogue::Repo& repo_;
  Cancel cancel_;
  std::vector<catalogue::Folder> folderBuf_;
  std::vector<catalogue::File> fileBuf_;
  int64_t folders_ = 0, files_ = 0;
  Status error_;
  bool begun_ = false;
};

}  // namespace ozmir::sources
