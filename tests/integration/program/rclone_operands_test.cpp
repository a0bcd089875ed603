// No text from the page becomes an rclone option or a place of its own: the
// real program runs a recording stand-in for rclone (it keeps each argument
// list, then hands over to the real rclone) while every bound method that
// builds an rclone command line is called with operands that look like
// options, and with places outside the program's remotes.
#include <gtest/gtest.h>

#include <algorithm>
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

// The program with a recording stand-in for rclone in front of the real one:
// each argument list is kept in dir/calls, then the real rclone runs.
Result<std::unique_ptr<HeadlessProgram>> startRecorded(const TempDir& dir) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "calls");
  auto real = os::findOnPath("rclone");
  if (!real) return fail("the real rclone is not on PATH");
  writeFile(dir / "bin" / "rclone",
            "#!/bin/sh\n"
            "f=$(mktemp \"$OZ_RECORD_DIR/call.XXXXXX\")\n"
            "printf '%s\\0' \"$@\" > \"$f\"\n"
            "printf 'rclone stand-in: %s\\n' \"$*\" >&2\n"
            "exec \"$OZ_REAL_RCLONE\" \"$@\"\n");
  fs::permissions(dir / "bin" / "rclone", fs::perms::owner_all);
  return HeadlessProgram::start(
      {.appData = dir.path(),
       .extraEnv = {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"),
                    "OZ_RECORD_DIR=" + (dir / "calls").string(), "OZ_REAL_RCLONE=" + real->string()}});
}

TEST(RcloneOperands, NothingFromThePageBecomesAnOption) {
  TempDir dir;
  fs::create_directories(dir / "source" / "docs");
  writeFile(dir / "source" / "docs" / "a.txt", "a");
  const std::string logFile = "--log-file=" + (dir / "PWNED.log").string();
  const std::string rc = "--rc";
  const std::string dash = "-PWNED";
  const std::string source = (dir / "source" / "docs").string();
  auto program = startRecorded(dir);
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
      {"CopyBetweenRemotes", A::array({id, "gdrive:" + logFile, "arvello:" + rc})},
      {"CopyFoldersConcurrently", A::array({"gdrive", list({dash}), "arvello", 1})},
      {"DryRunCheckFolders", A::array({"gdrive", list({dash, logFile}), "arvello", 1})},
      {"PrepareLocalTransfer", A::array({list({source})})},
      {"CopyLocalToArvello", A::array({list({source}), "arvello"})},
      {"CopyQueuedFiles", A::array({id, "arvello", 1})},
  };
  for (const auto& c : calls) {
    auto answer = p.call("Rclone", c.method, c.args);
    // Failing is fine (nothing here can be copied); being refused or
    // running with the operands as options is not.
    ASSERT_TRUE(answer) << c.method << ": " << answer.error().message();
  }
  (void)p.stop();

  std::vector<std::string> operands;
  auto invocations = recordedInvocations(dir / "calls");
  ASSERT_GE(invocations.size(), 8u);
  for (const auto& args : invocations) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    auto end = std::find(args.begin(), args.end(), "--");
    for (auto it = args.begin(); it != end; ++it) {
      EXPECT_EQ(it->find("PWNED"), std::string::npos) << shown;
      EXPECT_FALSE(it->starts_with("--rc")) << shown;
    }
    if (end != args.end()) operands.insert(operands.end(), end + 1, args.end());
  }
  // The hostile texts did reach rclone, each as what it is: a path in a remote.
  for (const auto& hostile : {logFile, rc, dash})
    EXPECT_TRUE(std::any_of(operands.begin(), operands.end(),
                            [&](const std::string& o) { return o.find(hostile) != std::string::npos; }))
        << hostile;
  EXPECT_FALSE(fs::exists(dir / "PWNED.log"));
}

// rclone takes ":backend,option=value:path", "remote,option=value:path" and
// plain paths as places of their own: each place the page names is refused
// unless it is one of the program's remotes, before rclone runs at all.
TEST(RcloneOperands, NoPlaceOutsideTheProgramsRemotes) {
  TempDir dir;
  fs::create_directories(dir / "secret");
  writeFile(dir / "secret" / "a.txt", "not to be read");
  auto program = startRecorded(dir);
  ASSERT_TRUE(program) << program.error().message();
  auto& p = **program;
  auto local = p.call("Rclone", "EnsureLocalProvider", json::array());
  ASSERT_TRUE(local && (*local)["result"].is_number()) << (local ? local->dump() : "");
  const json id = (*local)["result"];

  const std::string places[] = {
      ":local:" + (dir / "secret").string(),
      ":http,url='http://127.0.0.1:9/':",
      "arvello,root_folder_id=0:written",
      "gdrive,team_drive=0AAA:",
      (dir / "written").string(),
  };
  using A = json;
  for (const auto& place : places) {
    SCOPED_TRACE(place);
    struct Call {
      const char* method;
      json args;
    } calls[] = {
        {"CopyBetweenRemotes", A::array({id, place, "arvello:x"})},
        {"CopyBetweenRemotes", A::array({id, "gdrive:x", place})},
        {"CopyQueuedFiles", A::array({id, place, 1})},
        {"StartIncrementalPass", A::array({id, place})},
        {"VerifyCopy", A::array({place, "arvello:x", false})},
        {"VerifyCopy", A::array({"gdrive:x", place, false})},
        {"CopyLocalToArvello", A::array({A::array({(dir / "secret").string()}), place})},
        {"CopyLocalToArvello", A::array({A::array({place}), "arvello"})},
        {"CopyLocalToArvelloWithOptions", A::array({A::array({place}), "arvello", json::object()})},
        {"CopyFoldersConcurrently", A::array({place, A::array({"x"}), "arvello", 1})},
        {"CopyFoldersConcurrently", A::array({"gdrive", A::array({"x"}), place, 1})},
        {"DryRunCheckFolders", A::array({place, A::array({"x"}), "arvello", 1})},
        {"DryRunCheckFolders", A::array({"local", A::array({place}), "arvello", 1})},
        {"DryRunCheckFolders", A::array({"gdrive", A::array({"x"}), place, 1})},
        {"ListRemoteFolderShallow", A::array({place, ""})},
        {"ListRemoteFolder", A::array({place, ""})},
        {"ListRemoteFiles", A::array({place, ""})},
        {"SetSourceRoots", A::array({place, A::array({"x"})})},
    };
    for (const auto& c : calls) {
      auto answer = p.call("Rclone", c.method, c.args);
      ASSERT_TRUE(answer) << c.method << ": " << answer.error().message();
      EXPECT_TRUE(answer->contains("error")) << c.method << " took the place: " << answer->dump();
    }
  }
  (void)p.stop();
  for (const auto& args : recordedInvocations(dir / "calls"))
    for (const auto& a : args)
      for (const auto& place : places) EXPECT_EQ(a.find(place), std::string::npos) << "rclone was given " << a;
  EXPECT_FALSE(fs::exists(dir / "written"));
}

}  // namespace
}  // namespace ozmir::test
