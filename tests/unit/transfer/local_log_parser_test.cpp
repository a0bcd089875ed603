// The local copy log: real rclone 1.60 lines (tests/fixtures/rclone-logs)
// and the plain-text and platform forms, first import and resume.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "transfer/local_log_parser.h"

namespace ozmir::transfer {
namespace {

using K = LocalLogEvent::Kind;

// Reads a fixture whole, one entry per line without its line end. A file that cannot be opened
// gives an empty list, which the size check in expectRows reports.
std::vector<std::string> fixtureLines(const std::string& name) {
  std::ifstream in(std::string(OZ_SOURCE_DIR) + "/tests/fixtures/rclone-logs/" + name);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

const LocalRunScope kRoot{.localPath = "/data/Projets", .base = "Projets"};
const LocalRunScope kWindowsRoot{.localPath = "C:\\data\\Projets", .base = "Projets"};
// A resume starts rclone in the sub-folder, so its log names paths relative to 2024. The base
// holds the whole path down to there, which puts "r.pdf" back at "Projets/2024/r.pdf".
const LocalRunScope kResume{.localPath = "/data/Projets/2024", .base = "Projets/2024", .resume = true};

// What one log line must give. The key is the path as relative to the copied folder, and full is
// that path with the scope's base ahead of it.
struct Row {
  K kind;
  std::string key;
  std::string full;  // mapped full path, empty when unmapped
  // -1 stands for a line that gives no size.
  int64_t size = -1;
};

// Parses each line on its own and compares it with the row at the same index, so rows must follow
// the order of the log, with a row even for lines that yield nothing.
void expectRows(const std::vector<std::string>& lines, const LocalRunScope& scope, const std::vector<Row>& want) {
  // A different count ends the helper here, before want[i] could be read past its end.
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < lines.size(); i++) {
    auto e = parseLocalLogLine(lines[i], scope);
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(e.kind, want[i].kind);
    EXPECT_EQ(e.key, want[i].key);
    // An event without a mapping compares as an empty text, the way Row writes it.
    EXPECT_EQ(e.mapped ? e.mapped->full : "", want[i].full);
    EXPECT_EQ(e.size, want[i].size);
  }
}

// Paths keep their odd characters unescaped: the bar, the accent, the percent sign and the hash go
// into key and full path as they are. The two closing lines name no file, and JSON lets the parser
// tell them apart as a record without a path and a statistics record.
TEST(LocalLogParser, RealJsonLogOfRclone160) {
  expectRows(fixtureLines("local_copy_1.60.jsonl"), kRoot,
             {
                 {K::Failed, "bad|name.txt", "Projets/bad|name.txt"},
                 {K::Copied, "l'été 100% #1.txt", "Projets/l'été 100% #1.txt"},
                 {K::Copied, "sub/b.txt", "Projets/sub/b.txt"},
                 {K::Copied, "sub/empty.bin", "Projets/sub/empty.bin"},
                 {K::Failed, "blocked/c.txt", "Projets/blocked/c.txt"},
                 {K::SkippedNoPath, "", ""},  // "Attempt 1/1 failed ..."
                 {K::SkippedStats, "", ""},
             });
  // The JSON message holds only the reason, with its inner quotes unescaped; the file name comes
  // from the object field.
  auto refused = parseLocalLogLine(fixtureLines("local_copy_1.60.jsonl")[0], kRoot);
  EXPECT_EQ(refused.message,
            "Failed to copy: [File] arvello: invalid name \"bad|name.txt\": name contains forbidden character \"|\"");
  EXPECT_TRUE(refused.countsAsJsonFailed);
}

// The same outcomes as in the JSON log, in this run's own order. The closing lines are plainly
// Ignored here, as the text form has no fields to tell their kinds by.
TEST(LocalLogParser, RealTextLogOfRclone160) {
  auto lines = fixtureLines("local_copy_1.60.txt");
  expectRows(lines, kRoot,
             {
                 {K::Failed, "bad|name.txt", "Projets/bad|name.txt"},
                 {K::Copied, "l'été 100% #1.txt", "Projets/l'été 100% #1.txt"},
                 {K::Failed, "blocked/c.txt", "Projets/blocked/c.txt"},
                 {K::Copied, "sub/b.txt", "Projets/sub/b.txt"},
                 {K::Copied, "sub/empty.bin", "Projets/sub/empty.bin"},
                 {K::Ignored, "", ""},
                 {K::Ignored, "", ""},
             });
  EXPECT_EQ(parseLocalLogLine(lines[2], kRoot).message, lines[2]);  // the whole line is the failure text
}

// Covers the forms the fixtures lack: a path inside the message, absolute and Windows objects, dry
// runs, folder records and a resume scope.
TEST(LocalLogParser, OtherFormsOfCopiesFailuresAndFolders) {
  struct Case {
    std::string line;
    LocalRunScope scope;
    K kind;
    // Left empty where the line maps to no path; the loop then checks the kind and the size alone.
    std::string full;    // file full path, or the folder for K::Folder
    int64_t size = -1;
  };
  // The raw strings need the j delimiter because "Copied (new)" is followed by a quote, and that
  // pair would end a plain R"( literal.
  std::vector<Case> cases{
      {R"j({"level":"info","msg":"Copied (new)","object":"docs/a.txt","size":12})j", kRoot, K::Copied, "Projets/docs/a.txt", 12},
      {"2026/01/01 00:00:00 INFO  : docs/a.txt: Copied (new)", kRoot, K::Copied, "Projets/docs/a.txt"},
      {"2026/01/01 00:00:00 NOTICE: docs/a.txt: Skipped copy as --dry-run is set", kRoot, K::Copied, "Projets/docs/a.txt"},
      // An absolute object below the root maps like its relative path; one outside keeps its text.
      {R"j({"level":"info","msg":"Copied (new)","object":"/data/Projets/docs/a.txt"})j", kRoot, K::Copied, "Projets/docs/a.txt"},
      {R"j({"level":"info","msg":"Copied (new)","object":"/elsewhere/a.txt"})j", kRoot, K::Copied, "Projets/elsewhere/a.txt"},
      // The same with a Windows folder, read alike on every system.
      {R"j({"level":"info","msg":"Copied (new)","object":"C:\\data\\Projets\\docs\\a.txt"})j", kWindowsRoot, K::Copied,
       "Projets/docs/a.txt"},
      // A sub-folder named like the root is not folded into it.
      {R"j({"level":"info","msg":"Copied (new)","object":"Projets/a.txt"})j", kRoot, K::Copied, "Projets/Projets/a.txt"},
      {R"j({"level":"info","msg":"docs/a.txt: Copied (new)"})j", kRoot, K::Copied, "Projets/docs/a.txt"},
      {R"j({"level":"error","msg":"can't open","object":"x.bin"})j", kRoot, K::Failed, "Projets/x.bin"},
      {R"j({"level":"debug","msg":"Made directory","object":"sub/dir"})j", kRoot, K::Folder, "Projets/sub/dir"},
      {R"j({"level":"info","msg":"ensureFolderID: CREATED folder fullPath=\"Projets/sub\""})j", kRoot, K::Folder, "Projets/sub"},
      {R"j({"level":"info","msg":"ensureFolderID: CREATED folder fullPath=\"Projets\""})j", kRoot, K::Folder, "Projets"},
      {"2026/01/01 00:00:00 INFO  : sub/dir: Made directory", kRoot, K::Folder, "Projets/sub/dir"},
      {"2026/01/01 00:00:00 INFO  : arvello: ensureFolderID: CREATED folder fullPath=\"Projets/x y\"", kRoot, K::Folder,
       "Projets/x y"},
      {R"j({"level":"debug","msg":"429 Too Many Requests"})j", kRoot, K::SkippedDebug, ""},
      {R"j({"level":"info","msg":"[arvello] token refreshed"})j", kRoot, K::PlatformNote, ""},
      {R"j({"level":"info","msg":"Copied (new)","object":"Q1/r.pdf","size":3})j", kResume, K::Copied, "Projets/2024/Q1/r.pdf", 3},
      {"2026/01/01 00:00:00 INFO  : r.pdf: Copied (new)", kResume, K::Copied, "Projets/2024/r.pdf"},
      {R"j({"level":"info","msg":"mkdir","object":"Q1/sub"})j", kResume, K::Folder, "Projets/2024/Q1/sub"},
      {"not a log line at all", kRoot, K::Ignored, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = parseLocalLogLine(c.line, c.scope);
    EXPECT_EQ(e.kind, c.kind);
    // A folder event carries its path in folder, not in mapped, so it is compared apart.
    if (c.kind == K::Folder) {
      EXPECT_EQ(e.folder, c.full);
    } else if (!c.full.empty()) {
      // The placeholder makes an event that should have been mapped fail with a readable text
      // instead of reading an empty value.
      EXPECT_EQ(e.mapped ? e.mapped->full : "<unmapped>", c.full);
    }
    EXPECT_EQ(e.size, c.size);
  }
}

// The second argument chooses between the unescaped value and the text as written. In both modes
// an escaped quote does not end the value, so a \"b\" is read to its real end.
TEST(LocalLogParser, FullPathValues) {
  EXPECT_EQ(fullPathValue(R"j(x fullPath="a \"b\"" y)j", true), "a \"b\"");
  EXPECT_EQ(fullPathValue(R"j(x fullPath="a \"b\"" y)j", false), "a \\\"b\\\"");
  EXPECT_EQ(fullPathValue("fullPath='it'", true), "it");
  // Without quotes the value has no certain end, so it is not taken at all.
  EXPECT_EQ(fullPathValue("fullPath=bare", true), std::nullopt);
  EXPECT_EQ(fullPathValue("nothing", true), std::nullopt);
}

}  // namespace
}  // namespace ozmir::transfer
