/*
 * Sorts an rclone command line into operands and the two flags the shim itself acts on. parseArgs
 * walks the arguments once and asks takesValue whether a flag swallows the argument after it, so
 * that a flag's value is not taken for an operand. The argument list itself stays unchanged.
 */
#include <array>

#include "shim.h"

namespace ozmir::shim {

namespace {
// rclone flags that take a value as the next argument (the ones the program
// and its tests use, plus common ones); every other flag stands alone.
constexpr std::array kValueFlags = {
    "--config", "--log-level", "--stats", "--transfers", "--checkers", "--rc-addr", "--retries",
    "--buffer-size", "--max-depth", "--log-file", "--filter", "--filter-from", "--include", "--include-from",
    "--exclude", "--exclude-from", "--files-from", "--min-size", "--max-size", "--min-age", "--max-age",
    "--low-level-retries", "--timeout", "--contimeout", "--bwlimit", "--user-agent", "--order-by",
    "--backup-dir", "--suffix", "--tpslimit", "--tpslimit-burst", "--multi-thread-streams",
    "--multi-thread-cutoff", "--stats-log-level", "--stats-unit", "--hash", "--format", "--separator",
    "--dump", "--retries-sleep", "--max-transfer", "--cutoff-mode", "--compare-dest", "--copy-dest",
    "--drive-shared-with-me", "--drive-root-folder-id", "-c"};

bool takesValue(std::string_view flag) {
  for (auto f : kValueFlags)
    if (flag == f) return true;
  return false;
}
}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args) {
  ParsedArgs p;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is an operand, and so is whatever follows "--", even with a leading dash.
    if (onlyOperands || a == "-" || !a.starts_with("-")) {
      p.positionals.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyOperands = true;
      continue;
    }
    std::size_t eq = a.find('=');
    std::string flag = a.substr(0, eq);
    std::string value;
    // "--config=a.conf" carries its own value; "--config a.conf" moves i past it. A value flag
    // that comes last keeps an empty value.
    if (eq != std::string::npos) value = a.substr(eq + 1);
    else if (takesValue(flag) && i + 1 < args.size()) value = args[++i];
    if (flag == "--config") p.configPath = value;
    if (flag == "--use-json-log") p.jsonLog = true;
  }
  return p;
}

}  // namespace ozmir::shim
