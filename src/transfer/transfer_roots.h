#pragma once
// Path rules shared by the transfers: which chosen roots to copy, and the
// folder name a root gets on the platform.
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::transfer {

// "/"-separated, trimmed of "/", repeats and roots inside another root left
// out (sorted); an empty root stands for the whole source and wins.
std::vector<std::string> normalizeTransferRoots(const std::vector<std::string>& roots);

// The last element of a path ("\Share\Projects\" -> "Projects"); empty for
// an empty path.
std::string transferDestName(std::string_view path);

}  // namespace ozmir::transfer
