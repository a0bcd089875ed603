#pragma once
// The file URI stored for each chosen local folder, and its way back to the
// local path when an import is resumed. Drive paths (C:\...), UNC paths
// (\\server\share\...) and POSIX paths all survive the round trip.
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::sources {

// file:///C:/Users/Ana, file://srv/partage/Dossier%20A, file:///home/ana.
Result<std::string> fileURIFromPath(std::string_view path);
// The reverse; fails on a URI that is not a "file" URI or is badly escaped.
Result<std::string> pathFromFileURI(std::string_view uri);

// Percent-encoding of a URI path: everything but the unreserved characters
// and $&+,/:;=@ is escaped, non-ASCII as its UTF-8 octets.
std::string escapeURIPath(std::string_view path);
Result<std::string> unescapeURIPath(std::string_view text);

}  // namespace ozmir::sources
