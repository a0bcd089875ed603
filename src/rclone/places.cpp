/*
 * Decides whether a named place may be handed to rclone: checkPlace cuts at the first colon and
 * has checkRemote match the name, while checkLocalFolder looks at the form of the path and then at
 * the disk.
 */
#include "rclone/places.h"

#include <filesystem>

#include "core/path_utf8.h"
#include "core/providers.h"
#include "core/text.h"

namespace ozmir::rclone {

Status checkRemote(Side side, std::string_view name) {
  const bool known = side == Side::Platform ? name == kPlatformRemote
                                            : core::providerNameByKind().contains(std::string(name));
  if (known) return {};
  return failf("{} is not {}", quote(name),
               side == Side::Platform ? "the platform's remote \"arvello\"" : "a connected cloud source");
}

Status checkPlace(Side side, std::string_view place) {
  const std::size_t colon = place.find(':');
  if (colon == std::string_view::npos)
    return failf("{} names no remote: give \"remote:path\"", quote(place));
  // "gdrive,opt=x:dir" yields the name "gdrive,opt=x", which must match a known name as a whole,
  // so options cannot ride along.
  if (auto st = checkRemote(side, place.substr(0, colon)); !st)
    return wrapErr("refused place " + quote(place), st.error());
  return {};
}

Status checkLocalFolder(std::string_view path) {
  // Absolute on this system: "/..." here, "C:\..." or "\\server\share\..."
  // on Windows. rclone reads none of these as a remote.
  if (path.empty() || !core::pathFromUtf8(path).is_absolute() || path.starts_with(":"))
    return failf("{} is not the full path of a local folder", quote(path));
  // With an error code is_directory does not throw; a path that cannot be examined is refused like
  // a missing one.
  std::error_code ec;
  if (!std::filesystem::is_directory(core::pathFromUtf8(path), ec))
    return failf("{} is not a folder on this computer", quote(path));
  return {};
}

}  // namespace ozmir::rclone
