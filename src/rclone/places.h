#pragma once
// The places rclone is to read or write, when the page names them. rclone
// takes ":backend,option=value:path", "remote,option=value:path" and plain
// paths as places of their own (any local folder, an HTTP server of the
// caller's choosing): a `--` before the operands stops options, not places.
// So a place from the page must be one of the program's remotes by its
// name, with a path in that remote; a local folder to copy must be an
// absolute path, which rclone never reads as a remote or a backend.
#include <string_view>

#include "core/result.h"

namespace ozmir::rclone {

// The platform's remote, written by ConfigureArvelloRemote.
inline constexpr std::string_view kPlatformRemote = "arvello";

enum class Side {
  Source,    // a connected cloud source: "gdrive", "dropbox", "onedrive", "sharepoint", "box"
  Platform,  // the platform: "arvello"
};

// `name` alone names a remote of that side.
Status checkRemote(Side side, std::string_view name);
// "name:path" with a name that passes checkRemote; the path is the remote's.
Status checkPlace(Side side, std::string_view place);
// A local folder given to rclone as a source: absolute (nothing rclone
// would take for a remote), and a folder that exists.
Status checkLocalFolder(std::string_view path);

}  // namespace ozmir::rclone
