#pragma once
// Files written whole: the new content goes to a temporary file in the same
// folder, which then replaces the old one, so a crash leaves either the old
// file or the new one, never half of either.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace ozmir::os {

// Writes `content` to `path`, readable and writable by its owner only
// (Windows: an access list naming only the current user).
Status writeFileAtomic(const std::filesystem::path& path, std::string_view content);

}  // namespace ozmir::os
