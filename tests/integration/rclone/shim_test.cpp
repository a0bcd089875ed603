// The shim with the real rclone: copies land in the folder of the root id,
// refused names are reported as the transfer parsers read them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "os/process.h"
#include "rclone/destination_probe.h"
#include "rclone/rclone.h"
#include "shim_support.h"

namespace ozmir {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ShimFixture : ::testing::Test {
  test::DemoLayout demo;
  // Runs the shim to its end with the demo configuration first. The folder map goes to the child's
  // environment only, so the test process keeps its own unchanged.
  os::RunResult shim(std::vector<std::string> args) {
    std::vector<std::string> all{"--config", demo.config.string()};
    all.insert(all.end(), args.begin(), args.end());
    os::Command cmd{.spec = {.program = test::shimPath().string(), .args = all, .extraEnv = {demo.mapEnv()}}};
    return os::runToEnd(cmd);
  }
  std::vector<nlohmann::json> jsonErrors(const std::string& out) {
    std::vector<nlohmann::json> records;
    for (const auto& line : splitText(out, '\n')) {
      // With exceptions off, a line that is not JSON parses to a discarded value, which
      // is_object() rejects. Errors without an "object", which concern no single file or folder,
      // are left out too.
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.value("level", "") == "error" && j.contains("object")) records.push_back(j);
    }
    return records;
  }
};

TEST_F(ShimFixture, CopiesIntoTheFolderOfTheRootId) {
  demo.addFile("a.txt", "hello");
  demo.addFile("sub/b.txt");
  auto r = shim({"--use-json-log", "--log-level", "INFO", "copy", "--create-empty-src-dirs",
                 demo.source.string(), "arvello:Projets/"});
  ASSERT_TRUE(r.asStatus()) << r.err;
  // The configuration has root 17 and the map sends 17 to storage/Root, so "arvello:Projets/a.txt"
  // becomes storage/Root/Projets/a.txt.
  EXPECT_EQ(test::readFile(demo.storage / "Projets" / "a.txt"), "hello");
  EXPECT_TRUE(fs::exists(demo.storage / "Projets" / "sub" / "b.txt"));
  EXPECT_NE(r.err.find("\"msg\":\"Copied (new)\""), std::string::npos);
}

TEST_F(ShimFixture, ReportsRefusedNamesAsJsonErrorsAndLeavesThemOut) {
  demo.addFile("ok.txt");
  demo.addFile("docs/bad:name.txt");
  demo.addFile("bad?dir/inner.txt");
  // The last character is a space, which is what makes this name refused.
  demo.addFile("trailing ");
  auto r = shim({"--use-json-log", "--log-level", "INFO", "copy", demo.source.string(), "arvello:Projets/"});
  // Exit code 1 is expected here, so this asks only whether the run itself took place.
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.exit.code, 1);  // a partial failure, as rclone reports one

  std::map<std::string, std::string> byObject;
  for (const auto& j : jsonErrors(r.err)) byObject[j["object"]] = j["msg"];
  // Three refusals for three bad names: inner.txt gets no record of its own because its folder is
  // already reported.
  ASSERT_EQ(byObject.size(), 3u) << r.err;
  // A file's message starts with "Failed to copy: [File]", a folder's with "[Folder]" alone, so
  // the two can be told apart by their beginning.
  EXPECT_TRUE(byObject["docs/bad:name.txt"].starts_with(
      "Failed to copy: [File] arvello: invalid name \"bad:name.txt\": "));
  EXPECT_TRUE(byObject["bad?dir"].starts_with("[Folder] arvello: invalid name \"bad?dir\": "));
  EXPECT_NE(byObject["trailing "].find("leading/trailing space"), std::string::npos);

  // A refusal does not stop the copy: the good file arrives although the exit code is 1.
  EXPECT_TRUE(fs::exists(demo.storage / "Projets" / "ok.txt"));
  EXPECT_FALSE(fs::exists(demo.storage / "Projets" / "docs" / "bad:name.txt"));
  EXPECT_FALSE(fs::exists(demo.storage / "Projets" / "bad?dir"));
  EXPECT_FALSE(fs::exists(demo.storage / "Projets" / "trailing "));
}

TEST_F(ShimFixture, ReportsRefusedNamesInTextLogsAndForRemoteSources) {
  demo.addFile("docs/a|b.txt");
  // Without --use-json-log the same refusal has to appear as a plain log line. T/ and R/ keep the
  // results of the two copies apart.
  auto text = shim({"copy", demo.source.string(), "arvello:T/"});
  EXPECT_EQ(text.exit.code, 1);
  EXPECT_NE(text.err.find(" ERROR : docs/a|b.txt: Failed to copy: [File] arvello: invalid name \"a|b.txt\": "),
            std::string::npos)
      << text.err;

  // A source on another remote is listed through the real rclone.
  auto remote = shim({"--use-json-log", "copy", ":local:" + demo.source.string(), "arvello:R/"});
  EXPECT_EQ(remote.exit.code, 1);
  auto errors = jsonErrors(remote.err);
  ASSERT_EQ(errors.size(), 1u) << remote.err;
  EXPECT_EQ(errors[0]["object"], "docs/a|b.txt");
}

TEST_F(ShimFixture, PassesOtherCommandsThrough) {
  auto version = shim({"version"});
  ASSERT_TRUE(version.asStatus());
  EXPECT_TRUE(version.out.starts_with("rclone v1.60")) << version.out;
  // Exit statuses stay rclone's own: 3 for a missing directory.
  EXPECT_EQ(shim({"lsf", (demo.dir / "missing").string()}).exit.code, 3);
  // The same status must come back when the missing folder lies behind the platform remote, whose
  // path the shim maps first.
  EXPECT_EQ(shim({"lsf", "arvello:missing"}).exit.code, 3);
  // The root needs no earlier copy, because the demo layout has already created its storage
  // folder.
  auto listing = shim({"lsf", "arvello:"});
  ASSERT_TRUE(listing.asStatus()) << listing.err;
}

TEST_F(ShimFixture, AnUnknownRootIsAMissingDirectory) {
  // Replaces the whole configuration. The folder map still knows only 17, so 99 leads nowhere.
  test::writeFile(demo.config, "[arvello]\ntype = arvello\nroot = 99\n");
  auto r = shim({"lsf", "arvello:"});
  EXPECT_EQ(r.exit.code, 3);
  EXPECT_NE(r.err.find("no folder \"99\""), std::string::npos);
}

TEST_F(ShimFixture, TheDestinationProbeSeesThePlatformFolders) {
  rclone::Rclone r(test::shimPath().string(), demo.config);
  // The probe starts the shim through the runner and not through shim(), so the map has to be in
  // the test's own environment.
  test::ScopedEnv map("OZ_SHIM_FOLDER_MAP", demo.mapFile.string().c_str());
  // The same destination is probed in three states: missing, then empty, then with one file. Only
  // the last one answers no.
  EXPECT_TRUE(rclone::checkDestinationEmpty(r.runner(), Cancel::none(), "arvello:Projets", 8s));
  fs::create_directories(demo.storage / "Projets");
  EXPECT_TRUE(rclone::checkDestinationEmpty(r.runner(), Cancel::none(), "arvello:Projets", 8s));
  test::writeFile(demo.storage / "Projets" / "x.txt", "x");
  EXPECT_FALSE(rclone::checkDestinationEmpty(r.runner(), Cancel::none(), "arvello:Projets", 8s));
}

}  // namespace
}  // namespace ozmir
