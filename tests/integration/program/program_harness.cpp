#include "program_harness.h"

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace ozmir::test {
namespace fs = std::filesystem;

fs::path programPath() { return fs::path(OZ_BUILD_DIR) / "ozmirimport"; }
fs::path demoProgramPath() { return fs::path(OZ_BUILD_DIR) / "demo" / "ozmirimport"; }

namespace {
os::ProcessSpec specFor(const ProgramOptions& o) {
  os::ProcessSpec spec;
  spec.program = (o.program.empty() ? programPath() : o.program).string();
  spec.args = {"--headless"};
  spec.args.insert(spec.args.end(), o.args.begin(), o.args.end());
  // The URL scheme registration goes to the test's folder, not the user's.
  spec.extraEnv = {"APPDATA=" + o.appData.string(), "AV_AUTO_UPDATE_ENABLED=false",
                   "XDG_DATA_HOME=" + (o.appData / "xdg-data").string(),
                   "XDG_CONFIG_HOME=" + (o.appData / "xdg-config").string()};
  spec.extraEnv.insert(spec.extraEnv.end(), o.extraEnv.begin(), o.extraEnv.end());
  return spec;
}
}  // namespace

Result<std::unique_ptr<HeadlessProgram>> HeadlessProgram::start(ProgramOptions options) {
  os::ProcessSpec spec = specFor(options);
  spec.output = os::Output::Separate;
  auto proc = OZ_TRY(os::Process::start(spec));
  auto line = proc->out()->readLine();
  if (!line || !*line || !(*line)->starts_with("bridge: http://127.0.0.1:")) {
    (void)proc->kill();
    (void)proc->wait();
    return fail("the program did not print its bridge address");
  }
  auto p = std::unique_ptr<HeadlessProgram>(new HeadlessProgram());
  p->process_ = proc;
  p->appData_ = options.appData;
  std::string url = (*line)->substr(std::string("bridge: http://127.0.0.1:").size());
  p->port_ = std::stoi(url);
  p->token_ = url.substr(url.find("#token=") + 7);
  return p;
}

HeadlessProgram::~HeadlessProgram() {
  if (process_ && !process_->exitStatus()) {
    (void)process_->kill();
    (void)process_->wait();
  }
}

Result<nlohmann::json> HeadlessProgram::call(const std::string& object, const std::string& method,
                                             nlohmann::json args) {
  return nlohmann::json::parse(OZ_TRY(callText(object, method, std::move(args))));
}

Result<std::string> HeadlessProgram::callText(const std::string& object, const std::string& method,
                                              nlohmann::json args) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(600, 0);
  auto res = client.Post(("/rpc/" + object + "/" + method).c_str(), {{"X-Ozmir-Token", token_}}, args.dump(),
                         "application/json");
  if (!res) return fail("bridge request failed");
  if (res->status != 200) return failf("bridge answered {}", res->status);
  return std::move(res->body);
}

Result<os::ExitStatus> HeadlessProgram::stop() {
  ::kill(process_->pid(), SIGTERM);
  return process_->wait(Cancel::none().withTimeout(std::chrono::seconds(30)));
}

void HeadlessProgram::crash() {
  ::kill(process_->pid(), SIGKILL);
  (void)process_->wait();
}

std::string HeadlessProgram::log() const {
  std::ifstream in(dataDir() / "app.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path shimDir() { return fs::path(OZ_BUILD_DIR) / "demo"; }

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
    auto stat = readStat(std::stoi(n));
    if (stat && stat->ppid == parent && stat->name == name) found.push_back(std::stoi(n));
  }
  return found;
}

bool processRuns(int pid) {
  auto stat = readStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

Result<os::ExitStatus> runProgram(const ProgramOptions& options, std::chrono::seconds limit) {
  os::Command cmd{.spec = specFor(options)};
  cmd.spec.output = os::Output::Discard;
  OZ_CHECK(cmd.start());
  return cmd.process->wait(Cancel::none().withTimeout(limit));
}

}  // namespace ozmir::test
