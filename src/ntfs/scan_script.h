#pragma once
// The fixed PowerShell script that reads the rights of a folder and of every
// folder below it, and prints them as one JSON document.
#include <string>
#include <string_view>

namespace ozmir::ntfs {

// `text` as a PowerShell single-quoted literal: inside such a literal only
// the single quote is special, and a doubled one stands for itself.
std::string powershellQuoted(std::string_view text);

// The script for one root; the path appears only as quoted literals.
std::string scanScript(std::string_view root);

}  // namespace ozmir::ntfs
