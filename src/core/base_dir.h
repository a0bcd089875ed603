#pragma once
// The per-user data directory that holds every file kept between runs.
#include <filesystem>

namespace ozmir::core {

inline constexpr const char* kAppDirName = "OzmirImport";
inline constexpr const char* kLegacyAppDirName = "ArvelloImport";

// Resolved and created on the first call; later calls return the same path.
std::filesystem::path BaseDir();

// Where the data directory lives: APPDATA when set, else XDG_DATA_HOME, else
// ~/.local/share.
std::filesystem::path dataRoot();

// The folder to use under `root`, renaming a legacy folder in place when the
// current one is missing; creates it (owner-only). Exposed for tests.
std::filesystem::path resolveDataDir(const std::filesystem::path& root);

// Forgets the resolved directory so the next BaseDir() resolves again (tests).
void resetBaseDirForTesting();

}  // namespace ozmir::core
