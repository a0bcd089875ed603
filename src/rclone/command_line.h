#pragma once
// Command-line texts for the log.
#include <initializer_list>
#include <string>
#include <vector>

namespace ozmir::rclone {

inline constexpr const char* kSecretMask = "********";

// The arguments with the value after each "client_secret" (and of each
// "client_secret=...") replaced by a mask.
std::vector<std::string> maskSecretArgs(const std::vector<std::string>& args);

// Appends "--" and then the operands. Paths and remotes come from the page
// or the catalogue; after "--" rclone never reads one as an option, whatever
// it starts with.
void appendOperands(std::vector<std::string>& args, std::initializer_list<std::string> operands);

// "[a b c]": an argument list as the command log lines show it.
std::string formatArgList(const std::vector<std::string>& args);

}  // namespace ozmir::rclone
