// The one builder of rclone command lines.
#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"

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

os::Command Rclone::newCmd(const std::vector<std::string>& args) const {
  os::Command cmd;
  cmd.spec.program = RclonePath;
  // No remote-control flags: nothing here uses rclone's remote control, and
  // "--rc-no-auth" would leave it open to anyone who managed to turn it on.
  cmd.spec.args = {"--config", ConfigPath.string()};
  cmd.spec.args.insert(cmd.spec.args.end(), args.begin(), args.end());
  cmd.spec.extraEnv = {"RCLONE_AUTH_SERVER_PORT=" + core::settings().rcloneAuthServerPort};
  OZ_LOG("[rclone] CMD: {} {}", quote(RclonePath), formatArgList(maskSecretArgs(cmd.spec.args)));
  return cmd;
}

std::vector<std::string> Rclone::rcloneConcurrencyArgs() const {
  return {"--transfers", std::to_string(transfers_), "--checkers", std::to_string(checkers_)};
}

}  // namespace ozmir::rclone
