#pragma once
// What one connection to the bridge may cost before anything is known about
// its sender, and what a call may carry once the token was shown.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace ozmir::bridge {

// Request line and headers together; the page's requests carry well under
// 2 KiB of them.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Time to deliver the request line and headers.
inline constexpr std::chrono::seconds kHeaderTime{10};
// Connections served at once: the page holds the event stream, its polls and
// a few long calls; more than this are answered 503 at once.
inline constexpr int kMaxConnections = 128;
// Nesting of a call's arguments: the deepest record the page sends (a list
// of records inside the argument array) needs 4.
inline constexpr int kMaxJsonDepth = 32;

// The arguments of one call. The largest the page sends besides a file are
// its lists of chosen folders (a few hundred paths, well under 1 MiB).
inline constexpr std::size_t kMaxCallBody = std::size_t(4) << 20;
// App.WriteFile carries a whole CSV report: a line per catalogued file and
// folder, about its path length plus 20 bytes, so some 200 MB for two
// million files.
inline constexpr std::size_t kMaxFileBody = std::size_t(1) << 30;

// The largest body a request to `path` may carry.
std::size_t bodyLimit(std::string_view path);

}  // namespace ozmir::bridge
