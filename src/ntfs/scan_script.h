#pragma once
// The fixed PowerShell script that reads the rights of a folder and of every
// folder below it, and prints them as one JSON document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ozmir::ntfs {

// `text` as a PowerShell single-quoted literal: inside such a literal only
// the single quote is special, and a doubled one stands for itself.
std::string powershellQuoted(std::string_view text);

// The script for one root; the path appears only as quoted literals.
// While it walks, it writes "<prefix><count>" on its error stream every
// kScanProgressEvery folders: the result alone goes to standard output, so
// progress never mixes with the JSON, and a long walk shows it is alive.
std::string scanScript(std::string_view root);

inline constexpr const char* kScanProgressPrefix = "ozmir-scan-progress ";
inline constexpr int kScanProgressEvery = 100;

// The folders counted so far by one progress line of the script, or nothing
// for any other line (PowerShell's own messages share the stream).
std::optional<int64_t> parseScanProgress(std::string_view line);

}  // namespace ozmir::ntfs
