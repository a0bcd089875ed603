// Stopping the program and looking at its processes, on Linux.
#include <signal.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "program_harness.h"

namespace ozmir::test {
namespace fs = std::filesystem;

Result<os::ExitStatus> HeadlessProgram::stop() {
  ::kill(process_->pid(), SIGTERM);
  // The wait is bounded so that a program that does not react to SIGTERM cannot hang the test;
  // process_ stays set, and the destructor kills what still runs.
  return process_->wait(Cancel::none().withTimeout(std::chrono::seconds(30)));
}

void HeadlessProgram::crash() {
  ::kill(process_->pid(), SIGKILL);
  (void)process_->wait();
}

namespace {
// "pid (name) state ppid ..." of /proc/<pid>/stat; the name may hold blanks.
struct StatLine {
  std::string name;
  char state = '?';
  int ppid = 0;
};
std::optional<StatLine> readStat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name may itself hold parentheses, so it ends at the last one: "42 (a) b) S 7" gives the
  // name "a) b", the state S and the parent 7.
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  StatLine s;
  s.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> s.state >> s.ppid;
  return s;
}
}  // namespace

std::vector<int> childProcesses(int parent, const std::string& name) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string n = entry.path().filename().string();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this read; it then has no stat line and is passed
    // over. Linux cuts the name here to 15 characters, so a longer `name` never matches.
    auto stat = readStat(std::stoi(n));
    if (stat && stat->ppid == parent && stat->name == name) found.push_back(std::stoi(n));
  }
  return found;
}

bool processRuns(int pid) {
  auto stat = readStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace ozmir::test
