#pragma once
// A start that fails before the front-end can run: the reason in a small
// window of its own, for a user who started the program from its icon and
// would otherwise see nothing at all.
#include <filesystem>
#include <string>

namespace ozmir::app {

// Pure: the page that tells it, as a data: URL.
std::string startupErrorPageUrl(const std::string& reason);

// Shows the page and returns when the user closed the window (or the
// process was asked to end); returns at once when no window can open.
// `dataDir` is the program's data folder.
void showStartupError(const std::string& reason, const std::filesystem::path& dataDir);

}  // namespace ozmir::app
