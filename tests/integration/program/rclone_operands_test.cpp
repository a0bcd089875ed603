// No text from the page becomes an rclone option: the real program runs a
// recording stand-in for rclone (it keeps each argument list, then hands
// over to the real rclone) while every bound method that builds an rclone
// command line is called with operands that look like options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "os/process.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

using Invocation = std::vector<std::string>;

std::vector<Invocation> recordedInvocations(const fs::path& dir) {
  std::vector<Invocation> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string text = readFile(entry.path());
    Invocation args;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
      args.push_back(text.substr(start, nul - start));
    out.push_back(std::move(args));
  }
  return out;
}

TEST(RcloneOperands, NothingFromThePageBecomesAnOption) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "calls");
  fs::create_directories(dir / "source" / "docs");
  writeFile(dir / "source" / "docs" / "a.txt", "a");
  auto real = os::findOnPath("rclone");
  ASSERT_TRUE(real) << "the real rclone is not on PATH";
  writeFile(dir / "bin" / "rclone",
            "#!/bin/sh\n"
            "f=$(mktemp \"$OZ_RECORD_DIR/call.XXXXXX\")\n"
            "printf '%s\\0' \"$@\" > \"$f\"\n"
            "printf 'rclone stand-in: %s\\n' \"$*\" >&2\n"
            "exec \"$OZ_REAL_RCLONE\" \"$@\"\n");
  fs::permissions(dir / "bin" / "rclone", fs::perms::owner_all);

  const std::string logFile = "--log-file=" + (dir / "PWNED.log").string();
  const std::string rc = "--rc";
  const std::string dash = "-PWNED";
  const std::string source = (dir / "source" / "docs").string();
  auto program = HeadlessProgram::start(
      {.appData = dir.path(),
       .extraEnv = {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"),
                    "OZ_RECORD_DIR=" + (dir / "calls").string(), "OZ_REAL_RCLONE=" + real->string()}});
  ASSERT_TRUE(program) << program.error().message();
  auto& p = **program;
  auto local = p.call("Rclone", "EnsureLocalProvider", json::array());
  ASSERT_TRUE(local && (*local)["result"].is_number()) << (local ? local->dump() : "");
  const json id = (*local)["result"];

  using A = json;  // one argument list
  auto list = [](std::initializer_list<std::string> items) { return json(std::vector<std::string>(items)); };
  struct Call {
    const char* method;
    json args;
  } calls[] = {
      {"ListRemoteFolderShallow", A::array({"gdrive", logFile})},
      {"ListRemoteFolder", A::array({"gdrive", dash})},
      {"ListRemoteFiles", A::array({"gdrive", rc})},
      {"SetSourceRoots", A::array({"gdrive", list({logFile})})},
      {"IndexChosenFolders", A::array({list({logFile, dash})})},
      {"CopyBetweenRemotes", A::array({id, logFile, rc})},
      {"CopyFoldersConcurrently", A::array({"local", list({dash}), "arvello", 1})},
      {"DryRunCheckFolders", A::array({"local", list({dash, logFile}), "arvello", 1})},
      {"CopyLocalToArvello", A::array({list({rc}), "arvello"})},
      {"CopyLocalToArvello", A::array({list({source}), rc})},
      {"CopyLocalToArvelloWithNTFS", A::array({list({dash}), logFile, false})},
      {"CopyLocalToArvelloWithOptions", A::array({list({logFile}), "arvello", json::object()})},
      {"PrepareLocalTransfer", A::array({list({source})})},
      {"CopyQueuedFiles", A::array({id, rc, 1})},
  };
  for (const auto& c : calls) {
    auto answer = p.call("Rclone", c.method, c.args);
    // Failing is fine (nothing here can be copied); being refused or
    // running with the operands as options is not.
    ASSERT_TRUE(answer) << c.method << ": " << answer.error().message();
  }
  (void)p.stop();

  std::set<std::string> operands;
  auto invocations = recordedInvocations(dir / "calls");
  ASSERT_GE(invocations.size(), 10u);
  for (const auto& args : invocations) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    auto end = std::find(args.begin(), args.end(), "--");
    for (auto it = args.begin(); it != end; ++it) {
      EXPECT_EQ(it->find("PWNED"), std::string::npos) << shown;
      EXPECT_FALSE(it->starts_with("--rc")) << shown;
    }
    if (end != args.end()) operands.insert(end + 1, args.end());
  }
  // The hostile texts did reach rclone, each as what it is: an operand.
  for (const auto& hostile : {logFile, rc, dash}) EXPECT_TRUE(operands.contains(hostile)) << hostile;
  EXPECT_TRUE(operands.contains(rc + ":docs/")) << "the local copy's destination";
  EXPECT_FALSE(fs::exists(dir / "PWNED.log"));
}

}  // namespace
}  // namespace ozmir::test
