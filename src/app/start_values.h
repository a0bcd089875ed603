#pragma once
// What every start (the window and the import command) resolves first and
// hands down: the data folder and the settings read from it and from the
// environment.
#include <filesystem>

#include "core/settings.h"

namespace ozmir::app {

struct StartValues {
  std::filesystem::path dataDir;  // the program's data folder
  core::Settings settings;
};

// Resolves the data folder once (renaming the folder of an earlier version's
// name) and the settings; also sets them as the process-wide settings, which
// rclone's driver, the platform's client and the connections still read.
StartValues resolveStartValues();

}  // namespace ozmir::app
