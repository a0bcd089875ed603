#pragma once
// The import command run to its end without a window: the stored sign-in,
// the destination by its path, the same catalogue, checks and engine as the
// window, a progress line, Ctrl+C as an interruption the next run resumes.
#include <string>
#include <vector>

namespace ozmir::app {

// The arguments after "import"; the process's exit status (ImportExit).
int runImportCommand(const std::vector<std::string>& args);

}  // namespace ozmir::app
