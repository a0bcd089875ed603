// One table of lines written by the real rclone 1.60 (copies between local
// folders, JSON and plain, and the platform stand-in's refusals): what the
// shared decoder reads in each, and what the local and the cloud parsers
// make of it, so the two readings cannot drift apart again.
#include "transfer/rclone_log_record.h"

#include <gtest/gtest.h>

#include "transfer/local_log_parser.h"
#include "transfer/remote_log_parser.h"

namespace ozmir::transfer {
namespace {

using R = FileReport;
using L = LocalLogEvent::Kind;
using C = RemoteLogEvent::Kind;

// The fields decodeLogLine must read from a line, before either parser gives them a meaning.
struct Decoded {
  bool json;
  // The level keeps the spelling of its line, "info" in JSON and "INFO" in plain text, so code
  // that compares levels has to allow for both.
  std::string level, path;
  R report;
  // Can be set together with a failure: "Failed to copy: mkdir ..." in JSON is both. The parsers
  // must then let the report win, or a failed file would pass for a folder.
  bool directory = false;
  bool stats = false;
  // -1 when the record has no size of its own; the byte counts inside a stats object are not one.
  int64_t size = -1;
};

// One line with its decoded fields and what each parser makes of them. Keeping the three side by
// side shows at once which reading a change to the decoder moves.
struct Row {
  std::string line;
  Decoded want;
  L local;
  // The cloud parser returns a list, and {} says that the line must give no event at all.
  std::vector<C> cloud;
};

// Each line shows a trap. "failed to copy 1 directories" is a debug record about a file system, so
// it reports no file. "Attempt 1/1 failed" repeats an error without naming a file, so it must not
// count as a second failure. The plain "Copied (new)" line is a copy for the local parser but
// nothing for the cloud one, which in plain text takes up the refusal of "bad|name.txt" alone.
const std::vector<Row>& realLines() {
  // Built on the first call and kept to the end of the program, so the returned reference stays
  // valid.
  static const std::vector<Row> rows{
      {R"j({"level":"info","msg":"Copied (new)","object":"my folder/Copied done.txt","objectType":"*local.Object","source":"operations/operations.go:566","time":"2026-12-15T13:00:06.445268+00:00"})j",
       {true, "info", "my folder/Copied done.txt", R::Copied}, L::Copied, {C::Copied}},
      {R"j({"level":"error","msg":"Failed to copy: mkdir /tmp/rl/dst/sub: not a directory","object":"sub/b c.txt","objectType":"*local.Object","source":"operations/operations.go:538","time":"2026-12-15T13:00:06.452632+00:00"})j",
       {true, "error", "sub/b c.txt", R::Failed, true}, L::Failed, {C::FileFailure}},
      {R"j({"level":"error","msg":"Failed to copy: [File] arvello: invalid name \"bad|name.txt\": name contains forbidden character \"|\"","object":"bad|name.txt","objectType":"*local.Object","source":"arvello/names.go:1","time":"2026-01-01T00:00:00Z"})j",
       {true, "error", "bad|name.txt", R::Failed}, L::Failed, {C::FileFailure}},
      {R"j({"level":"debug","msg":"Making directory","object":"emptydir","objectType":"string","source":"operations/operations.go:1174","time":"2026-12-15T13:00:06.452838+00:00"})j",
       {true, "debug", "emptydir", R::None, true}, L::Folder, {}},
      {R"j({"level":"debug","msg":"md5 = b1946ac92492d2347c6235b4d2611184 OK","object":"a.txt","objectType":"*local.Object","source":"operations/operations.go:116","time":"2026-12-15T13:00:06.445574+00:00"})j",
       {true, "debug", "a.txt", R::None}, L::SkippedDebug, {}},
      {R"j({"level":"debug","msg":"failed to copy 1 directories","object":"Local file system at /tmp/rl/dst","objectType":"*local.Fs","source":"sync/sync.go:631","time":"2026-12-15T13:00:06.45319+00:00"})j",
       {true, "debug", "Local file system at /tmp/rl/dst", R::None}, L::SkippedDebug, {}},
      {R"j({"level":"error","msg":"Attempt 1/1 failed with 1 errors and: mkdir /tmp/rl/dst/sub: not a directory","source":"cmd/cmd.go:283","time":"2026-12-15T13:00:06.453352+00:00"})j",
       {true, "error", "", R::None, true}, L::SkippedNoPath, {}},
      {R"j({"level":"info","msg":"         11 B / 11 B, 100%, 0 B/s, ETA -\n","source":"accounting/stats.go:482","stats":{"bytes":11,"checks":0,"deletedDirs":0,"deletes":0,"elapsedTime":0.347213818,"errors":1,"eta":null,"fatalError":false,"lastError":"mkdir /tmp/rl/dst/sub: not a directory","renames":0,"retryError":true,"speed":0,"totalBytes":11,"totalChecks":0,"totalTransfers":3,"transferTime":0,"transfers":3},"time":"2026-12-15T13:00:06.453593+00:00"})j",
       {true, "info", "", R::None, false, true}, L::SkippedStats, {}},
      {R"j({"level":"warning","msg":"\nTransferred:   \t          0 B / 0 B, -, 0 B/s, ETA -\nChecks:                 4 / 4, 100%\nElapsed time:         0.2s\n\n","source":"accounting/stats.go:482","stats":{"bytes":0,"checks":4,"deletedDirs":0,"deletes":0,"elapsedTime":0.290425169,"errors":0,"eta":null,"fatalError":false,"renames":0,"retryError":false,"speed":0,"totalBytes":0,"totalChecks":4,"totalTransfers":0,"transferTime":0,"transfers":0},"time":"2026-12-15T13:00:14.851866+00:00"})j",
       {true, "warning", "", R::None, false, true}, L::SkippedStats, {}},
      // A dry run's skip is a warning in JSON (a NOTICE in plain text).
      {R"j({"level":"warning","msg":"Skipped copy as --dry-run is set (size 2)","object":"blocked.txt","objectType":"*local.Object","size":2,"skipped":"copy","source":"operations/operations.go:2404","time":"2026-12-15T13:00:19.036627+00:00"})j",
       {true, "warning", "blocked.txt", R::None, false, false, 2}, L::Ignored, {}},
      {R"j({"level":"warning","msg":"Config file \"/root/.config/rclone/rclone.conf\" not found - using defaults","source":"config/config.go:362","time":"2026-12-15T13:00:06.423856+00:00"})j",
       {true, "warning", "", R::None}, L::SkippedNoPath, {}},
      {"2026/12/15 13:00:13 INFO  : my folder/Copied done.txt: Copied (new)",
       {false, "INFO", "my folder/Copied done.txt", R::Copied}, L::Copied, {}},
      {"2026/12/15 13:00:13 ERROR : sub/b c.txt: Failed to copy: mkdir /tmp/rl/dst2/sub: not a directory",
       {false, "ERROR", "sub/b c.txt", R::Failed}, L::Failed, {}},
      {"2026/12/15 13:00:19 NOTICE: a.txt: Skipped copy as --dry-run is set (size 6)",
       {false, "NOTICE", "a.txt", R::Copied}, L::Copied, {}},
      {"2026/12/15 13:00:13 ERROR : Attempt 1/1 failed with 1 errors and: mkdir /tmp/rl/dst2/sub: not a directory",
       {false, "ERROR", "", R::None}, L::Ignored, {}},
      {"2026/12/15 13:00:13 INFO  :          11 B / 11 B, 100%, 0 B/s, ETA -", {false, "INFO", "", R::None}, L::Ignored, {}},
      {"2026/01/01 00:00:00 ERROR : bad|name.txt: Failed to copy: [File] arvello: invalid name \"bad|name.txt\": name "
       "contains forbidden character \"|\"",
       {false, "ERROR", "bad|name.txt", R::Failed}, L::Failed, {C::PlatformFileError}},
      // Printed by rclone outside its logger, even with --use-json-log.
      {"2026/12/15 13:00:06 Failed to copy: mkdir /tmp/rl/dst/sub: not a directory", {false, "", "", R::None}, L::Ignored,
       {}},
  };
  return rows;
}

// Sends each line through the decoder and then, from its raw text, through both parsers. A row
// that fails in the decoder's fields as well points to the shared reading; one that fails only in
// a kind points to that parser.
TEST(RcloneLogRecord, RealLinesOfRclone160ReadAlikeOnBothSides) {
  // Only event kinds are compared here, so the two sources serve as a scope and their mapping of
  // paths is not checked.
  const LocalRunScope local{.localPath = "/tmp/rl/src", .base = "src"};
  const RemoteSource cloud = remoteSourceOf("gdrive:src");
  for (const auto& row : realLines()) {
    SCOPED_TRACE(row.line);
    LogRecord r = decodeLogLine(row.line);
    EXPECT_EQ(r.json, row.want.json);
    EXPECT_EQ(r.level, row.want.level);
    EXPECT_EQ(r.path, row.want.path);
    EXPECT_EQ(r.report, row.want.report);
    EXPECT_EQ(r.directoryEvent, row.want.directory);
    EXPECT_EQ(r.stats, row.want.stats);
    EXPECT_EQ(r.size, row.want.size);
    // No line in the table speaks of a rate limit, so the flag must stay off even for errors and
    // retry fields.
    EXPECT_FALSE(r.rateLimited);

    EXPECT_EQ(parseLocalLogLine(row.line, local).kind, row.local);
    std::vector<C> kinds;
    for (const auto& e : parseRemoteLogLine(row.line, cloud)) kinds.push_back(e.kind);
    // Comparing whole lists also catches a surplus event, which would count a file twice, and a
    // wrong order.
    EXPECT_EQ(kinds, row.cloud);
  }
}

// Records no rclone writes, read field by field as a JSON value would be:
// the last of a repeated field, a field of the wrong type as absent, nothing
// from inside a nested value; what is not one JSON object is a plain line.
TEST(RcloneLogRecord, OddJsonRecords) {
  // Defaults stand for absent fields: a size of -1 and no stats.
  struct Case {
    std::string line;
    bool json;
    std::string level, message, object;
    int64_t size = -1;
    bool stats = false;
  };
  // In the first record the last values win: "error", "b" and 7. A size of "3" is a text and 2.5
  // is no integer, so both read as -1, and so does 18446744073709551615, which does not fit in
  // int64_t. Stats differ from the other fields: being present is enough, even as null, while the
  // one nested in "x" is not seen. The last four lines are not one whole object, so json is false
  // and the message is the entire line.
  const Case cases[] = {
      {R"({"level":"info","level":"error","object":"a","object":"b","size":1,"size":7})", true, "error", "", "b", 7},
      {R"({"level":1,"msg":["x"],"object":{"msg":"inner"},"size":"3"})", true, "", "", ""},
      {R"({"size":2.5,"msg":null,"object":true})", true, "", "", ""},
      {R"({"x":{"level":"error","size":4,"stats":{}},"msg":"after \"nested\"","stats":null})", true, "", "after \"nested\"", "",
       -1, true},
      {R"({"msg":"caf\u00e9","size":18446744073709551615})", true, "", "caf\xc3\xa9", "", -1},
      {R"(["level","info"])", false, "", R"(["level","info"])", ""},
      {R"("just a string")", false, "", R"("just a string")", ""},
      {R"({"level":"info"} trailing)", false, "", R"({"level":"info"} trailing)", ""},
      {R"({"level":"info",)", false, "", R"({"level":"info",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Broken JSON must come back as a plain record and not throw, since a log may hold any text.
    LogRecord r = decodeLogLine(c.line);
    EXPECT_EQ(r.json, c.json);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.object, c.object);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.stats, c.stats);
  }
}

// Forms other writers use: the path inside the message, the platform's
// backend, rate limits. The file name never decides what a record says.
TEST(RcloneLogRecord, PathsInTheMessageAndWordsInNames) {
  // The names are chosen to mislead: "done/x.txt" with "upload not completed" is still a failure,
  // and a copy of "mkdir/report.txt" is no directory event. So the path has to be split from the
  // message before its words are judged.
  struct Case {
    std::string line;
    // An object field goes ahead of a path in the message: the ensureFolderID record gives
    // "Arvello root x", not the "A/B" of its fullPath.
    std::string path;
    R report;
    bool directory = false;
    // Set by the 429 in the pacer's message. That record has colons too, but "pacer" must not be
    // taken for a file, so its path stays empty.
    bool rateLimited = false;
  } cases[] = {
      {R"j({"level":"info","msg":"my folder/a.txt: Copied (new)"})j", "my folder/a.txt", R::Copied},
      {R"j({"level":"notice","msg":"done/x.txt: Failed to copy: upload not completed"})j", "done/x.txt", R::Failed},
      {R"j({"level":"info","msg":"Copied (new)","object":"mkdir/report.txt"})j", "mkdir/report.txt", R::Copied},
      {R"j({"level":"info","msg":"a.txt: Skipped copy as --dry-run is set"})j", "a.txt", R::Copied},
      {R"j({"level":"info","msg":"ensureFolderID: CREATED folder fullPath=\"A/B\"","object":"Arvello root x"})j",
       "Arvello root x", R::None, true},
      {R"j({"level":"DEBUG","msg":"pacer: low level retry 1/10 (error HTTP 429 Too Many Requests)"})j", "", R::None,
       false, true},
      {"2024/01/02 10:00:00 INFO  : Sub/Inner: Made directory with metadata", "Sub/Inner", R::None, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogRecord r = decodeLogLine(c.line);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.report, c.report);
    EXPECT_EQ(r.directoryEvent, c.directory);
    // Checked in each case, so that an ordinary copy or failure does not count as a rate limit.
    EXPECT_EQ(r.rateLimited, c.rateLimited);
  }
}

TEST(RcloneLogRecord, FullPathValues) {
  struct Case {
    std::string text;
    // Both are nullopt when there is no quoted value with a closing quote; a value cut off in the
    // log is dropped rather than returned in part.
    std::optional<std::string> unquoted, raw;
  } cases[] = {
      {R"(x fullPath="a \"b\"" y)", "a \"b\"", R"(a \"b\")"},
      {R"(fullPath="tab\there")", "tab\there", R"(tab\there)"},
      {R"(fullPath="A\\B")", R"(A\B)", R"(A\\B)"},
      {R"(fullPath="caf\u00e9 \x41")", "caf\xc3\xa9 A", R"(caf\u00e9 \x41)"},
      {R"(fullPath="odd\q")", R"(odd\q)", R"(odd\q)"},  // not an escape: kept as written
      {"fullPath='it'", "it", "it"},
      {"fullPath=bare", std::nullopt, std::nullopt},
      {R"(fullPath="unclosed)", std::nullopt, std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The flag changes only the form of the value, so both calls must agree on whether there is
    // one.
    EXPECT_EQ(fullPathValue(c.text, true), c.unquoted);
    EXPECT_EQ(fullPathValue(c.text, false), c.raw);
  }
}

}  // namespace
}  // namespace ozmir::transfer
