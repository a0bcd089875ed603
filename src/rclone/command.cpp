// Command-line pieces: secret masking, operands, the log text.
#include "rclone/command_line.h"

namespace ozmir::rclone {

std::vector<std::string> maskSecretArgs(const std::vector<std::string>& args) {
  std::vector<std::string> shown = args;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == "client_secret" && i + 1 < shown.size()) shown[++i] = kSecretMask;
    else if (shown[i].starts_with("client_secret=")) shown[i] = std::string("client_secret=") + kSecretMask;
  }
  return shown;
}

void appendOperands(std::vector<std::string>& args, std::initializer_list<std::string> operands) {
  args.push_back("--");
  args.insert(args.end(), operands.begin(), operands.end());
}

std::string formatArgList(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out + "]";
}

}  // namespace ozmir::rclone
