#pragma once
// ConfigFile: the one owner of rclone.conf. Every read and every
// read-modify-write of the file goes through it under its lock, so that no
// edit writes back what another one has just changed. (rclone itself rewrites
// the file while it creates a remote; that is outside this lock.)
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "session/session.h"

namespace ozmir::rclone {

class Rclone;

class ConfigFile {
public:
  // The session is the program's platform sign-in, whose token the platform
  // remote carries.
  ConfigFile(std::filesystem::path path, std::shared_ptr<session::Session> session);
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  session::Session& session() const { return *session_; }

  // The whole file, or the error of reading it.
  Result<std::string> read() const;

  // One read-modify-write: `change` receives the file's text (or the error
  // of reading it) and answers the new text, nothing to leave the file as it
  // is, or an error, which edit returns as it is. A write that fails is
  // edit's error.
  using Change = std::function<Result<std::optional<std::string>>(Result<std::string> text)>;
  Status edit(const Change& change);

  // ---- the platform remote (platform_remote.cpp) ----
  // The session's token as rclone reads it from the [arvello] section.
  std::string platformTokenJSON() const;
  // Replaces the [arvello] section with the platform at `baseURL`, rooted at
  // the folder `rootID`, carrying the session's token.
  Status writePlatformRemote(const std::string& baseURL, const std::string& rootID);
  // Puts the session's token into the [arvello] section, after a sign-in or
  // a refresh; a file without that section is left alone.
  Status updatePlatformToken();
  // Puts a cloud source's stored token into its section (for Google Drive
  // the section that holds the sign-in of its layout).
  Status replaceProviderToken(const std::string& kind, const std::string& tokenJSON);

private:
  friend class Rclone;  // its callers still lock the file themselves until they move here

  const std::filesystem::path path_;
  const std::shared_ptr<session::Session> session_;
  mutable std::mutex fileMu_;  // guards the file at path_
};

}  // namespace ozmir::rclone
