#pragma once
// Desktop services: opening things with their default program and the
// program's own URL scheme.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace ozmir::os {

// Opens a URL, file or folder with its default program without waiting for
// it. The target is passed as one argument; no command interpreter reads it.
Status openWithDefaultProgram(const std::string& target);

// Makes `scheme`:// links start `executable` with the link as its argument,
// for the current user only.
Status registerUrlScheme(const std::string& scheme, const std::filesystem::path& executable);

// This program's process id.
int64_t currentProcessId();

}  // namespace ozmir::os
