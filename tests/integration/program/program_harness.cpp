/*
 * Launches the program headless as a child process and talks to it over local HTTP. One helper
 * builds the command line and an environment that keeps the program's data in the test's folder,
 * both for a program that stays up to be called and for one that is run to its end. Starting reads
 * the port and the token from the first line of output, and each request needs both. A reply is
 * fetched as text first and parsed as JSON on top of that.
 */
#include "program_harness.h"

#include <httplib.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "core/path_utf8.h"

namespace ozmir::test {
namespace fs = std::filesystem;

fs::path programPath() { return core::pathFromUtf8(OZ_BUILD_DIR) / os::executableName("ozmirimport"); }
fs::path demoProgramPath() { return core::pathFromUtf8(OZ_BUILD_DIR) / "demo" / os::executableName("ozmirimport"); }

namespace {
os::ProcessSpec specFor(const ProgramOptions& o) {
  os::ProcessSpec spec;
  spec.program = core::pathToUtf8(o.program.empty() ? programPath() : o.program);
  spec.args = {"--headless"};
  spec.args.insert(spec.args.end(), o.args.begin(), o.args.end());
  // The URL scheme registration goes to the test's folder, not the user's.
  spec.extraEnv = {"APPDATA=" + core::pathToUtf8(o.appData), "AV_AUTO_UPDATE_ENABLED=false",
                   "XDG_DATA_HOME=" + core::pathToUtf8(o.appData / "xdg-data"),
                   "XDG_CONFIG_HOME=" + core::pathToUtf8(o.appData / "xdg-config")};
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
  // For a rest of "4321/#token=ab", stoi stops at the slash and gives 4321, and the token is what
  // follows the 7 characters of "#token=", here "ab".
  p->port_ = std::stoi(url);
  p->token_ = url.substr(url.find("#token=") + 7);
  return p;
}

HeadlessProgram::~HeadlessProgram() {
  // A program that stop() or crash() has already ended has an exit status and is left alone; one
  // still running is killed and waited for, so that no test leaves it behind.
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
  // A call can hold its reply while it works, as a copy does during its scan, so a read may wait
  // ten minutes.
  client.set_read_timeout(600, 0);
  auto res = client.Post(("/rpc/" + object + "/" + method).c_str(), {{"X-Ozmir-Token", token_}}, args.dump(),
                         "application/json");
  if (!res) return fail("bridge request failed");
  if (res->status != 200) return failf("bridge answered {}", res->status);
  return std::move(res->body);
}

std::string HeadlessProgram::log() const {
  // Without a log file the stream yields nothing and the text is empty.
  std::ifstream in(dataDir() / "app.log", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path shimDir() { return core::pathFromUtf8(OZ_BUILD_DIR) / "demo"; }

Result<os::ExitStatus> runProgram(const ProgramOptions& options, std::chrono::seconds limit) {
  os::Command cmd{.spec = specFor(options)};
  cmd.spec.output = os::Output::Discard;
  OZ_CHECK(cmd.start());
  return cmd.process->wait(Cancel::none().withTimeout(limit));
}

}  // namespace ozmir::test
