/*
 * Tests the import command's argument parser, its rules for telling cloud sources from local
 * paths, and the text of the progress line. Each part is a plain function from input to result, so
 * the tests need no files, no rclone and no running import. Refused command lines are compared by
 * a part of the message, which lets the parser add wording around it.
 */
#include "app/import_command.h"

#include <gtest/gtest.h>

#include "app/progress_line.h"

namespace ozmir::app {
namespace {

using Args = std::vector<std::string>;

// --source may be repeated and keeps its order. --help is accepted alone, without the source and
// destination that a real import must have.
TEST(ImportCommandLine, ReadsEveryOption) {
  auto c = parseImportCommand({"--source", "/data/A", "--source", "dropbox:Equipe/B", "--dest", "Racine/Sous",
                               "--incremental", "--check-names", "--report", "r.csv"});
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->sources, (Args{"/data/A", "dropbox:Equipe/B"}));
  EXPECT_EQ(c->dest, "Racine/Sous");
  EXPECT_TRUE(c->incremental);
  EXPECT_TRUE(c->checkNames);
  EXPECT_EQ(c->report, "r.csv");
  EXPECT_TRUE(parseImportCommand({"--help"})->help);
}

// An option in the place of a value counts as a missing value, so "--source --dest X" is refused
// rather than importing a folder called "--dest". Sources are compared by last element, after a
// trailing slash is dropped and across local and cloud: /x/Projets and box:Equipe/Projets clash.
TEST(ImportCommandLine, RefusesWhatItCannotRun) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"--source", "/a", "--dest", "X", "--force"}, "unknown option \"--force\""},
      {{"--source", "/a", "--dest", "X", "extra"}, "unexpected argument \"extra\""},
      {{"--source", "--dest", "X"}, "--source needs a value"},
      {{"--source", "/a", "--dest"}, "--dest needs a value"},
      {{"--dest", "X"}, "no --source given"},
      {{"--source", "/a"}, "no --dest given"},
      {{"--source", "/a", "--dest", "///"}, "--dest \"///\" names no folder"},
      {{"--source", "/a", "--dest", "X", "--dest", "Y"}, "--dest is given twice"},
      {{"--source", "/x/Projets", "--source", "/y/Projets/", "--dest", "X"}, "two sources are both named \"Projets\""},
      {{"--source", "/x/Projets", "--source", "box:Equipe/Projets", "--dest", "X"},
       "two sources are both named \"Projets\""},
      {{"--source", "dropbox:", "--dest", "X"}, "names no folder"},
  };
  for (const auto& c : cases) {
    auto r = parseImportCommand(c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
  }
}

// A colon alone does not make a source a cloud one: C:\Data and D:/Data are local drives, while a
// longer name before the colon is a remote. Both kinds of slash separate elements.
TEST(ImportCommandLine, TellsCloudSourcesFromLocalPaths) {
  struct Case {
    std::string source;
    bool cloud;
    std::string last;
  } cases[] = {
      {"/srv/partage/Compta", false, "Compta"},
      {"C:\\Data\\Compta", false, "Compta"},
      {"D:/Data/RH/", false, "RH"},
      {"\\\\serveur\\partage\\Direction", false, "Direction"},
      {"dropbox:Equipe/Projets", true, "Projets"},
      {"gdrive-mydrive:Notes/", true, "Notes"},
      {"onedrive:/Documents", true, "Documents"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isCloudSource(c.source), c.cloud) << c.source;
    EXPECT_EQ(sourceLastElement(c.source), c.last) << c.source;
  }
  // Outer slashes are dropped from the remote's path, and empty parts between doubled slashes from
  // the destination.
  EXPECT_EQ(splitCloudSource("dropbox:/Equipe/Projets/"), (std::pair<std::string, std::string>{"dropbox", "Equipe/Projets"}));
  EXPECT_EQ(destinationParts("/Documents partagés//Projets/"), (Args{"Documents partagés", "Projets"}));
}

TEST(ProgressLine, ShowsFilesBytesRateAndTimeLeft) {
  // No time has passed, so rate and time left are omitted, and so is the failed count of 0.
  EXPECT_EQ(progressLine({.filesDone = 0, .filesTotal = 10, .bytesTotal = 2048}), "0/10 files, 0 B/2.0 KB");
  // 10 MB in 5 s is 2 MB/s; the remaining 30 MB take 15 s.
  EXPECT_EQ(progressLine({.filesDone = 5, .filesTotal = 10, .failed = 1, .bytesDone = 10 << 20,
                          .bytesTotal = 40 << 20, .seconds = 5}),
            "5/10 files, 1 failed, 10.0 MB/40.0 MB, 2.0 MB/s, 15 s left");
  // 7200 bytes remain at 1 B/s, which is 7200 s or exactly 2 h; the minutes keep two digits.
  EXPECT_EQ(progressLine({.filesDone = 1, .filesTotal = 2, .bytesDone = 1, .bytesTotal = 7201, .seconds = 1}),
            "1/2 files, 1 B/7.0 KB, 1 B/s, 2 h 00 min left");
  EXPECT_EQ(durationText(75), "1 min 15 s");
  // Units step by 1024: 1536 / 1024 = 1.5.
  EXPECT_EQ(byteText(1536), "1.5 KB");
}

}  // namespace
}  // namespace ozmir::app
