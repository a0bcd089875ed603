/*
 * Holds one mutex for the whole of a read, and across the read, change and write of an edit; it is
 * not recursive, so a change callback must call neither.
 */
#include "rclone/config_file.h"

#include "rclone/config_edit.h"

namespace ozmir::rclone {

ConfigFile::ConfigFile(std::filesystem::path path, std::shared_ptr<session::Session> session)
    : path_(std::move(path)), session_(std::move(session)) {}

Result<std::string> ConfigFile::read() const {
  std::lock_guard lock(fileMu_);
  return readConfigFile(path_);
}

Status ConfigFile::edit(const Change& change) {
  std::lock_guard lock(fileMu_);
  auto text = OZ_TRY(change(readConfigFile(path_)));
  if (!text) return ok();
  return writeConfigFile(path_, *text);
}

}  // namespace ozmir::rclone
