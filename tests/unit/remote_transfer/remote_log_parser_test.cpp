// The cloud copy log: one table per rule set, lines as rclone and the
// platform write them.
#include <gtest/gtest.h>

#include "transfer/remote_log_parser.h"

namespace ozmir::transfer {
namespace {
using Kind = RemoteLogEvent::Kind;

// The remote's name up to the colon is dropped and slashes around the rest are trimmed:
// "gdrive:/Projects/" gives the root "Projects" and the prefix "Projects/". A remote without a
// folder has an empty root and the prefix "/", while a local path without a remote name leaves
// both empty.
TEST(RemoteSourceOf, RootAndPrefix) {
  struct Case {
    std::string source, root, prefix;
  } cases[] = {
      {"gdrive:Projects/2024", "Projects/2024", "Projects/2024/"},
      {"gdrive:/Projects/", "Projects", "Projects/"},
      {"gdrive:", "", "/"},
      {"/local/folder", "", ""},
  };
  for (const auto& c : cases) {
    auto s = remoteSourceOf(c.source);
    EXPECT_EQ(s.root, c.root) << c.source;
    EXPECT_EQ(s.prefix, c.prefix) << c.source;
  }
}

TEST(RemoteLogParser, CopiedRecords) {
  struct Case {
    // The two folder fields differ for a file directly in the source folder. With
    // "gdrive:Projects" and "top.txt", folder is "Projects" but recordFolder is empty; with
    // "gdrive:", folder is "." and recordFolder is empty again. Below the source folder both hold
    // the same path.
    std::string source, line, folder, name, path, recordFolder;
    // A record that carries no size gives -1, which keeps it apart from an empty file.
    int64_t size;
  } cases[] = {
      {"gdrive:Projects", R"j({"level":"info","msg":"Copied (new)","object":"Sub/x.txt","size":12})j", "Projects/Sub",
       "x.txt", "Projects/Sub/x.txt", "Projects/Sub", 12},
      // An object that already starts with the source root.
      {"gdrive:Projects", R"j({"level":"info","msg":"Copied (new)","object":"Projects/Sub/x.txt","size":12})j",
       "Projects/Sub", "x.txt", "Projects/Sub/x.txt", "Projects/Sub", 12},
      {"gdrive:", R"j({"level":"info","msg":"Copied (new)","object":"Sub/x.txt","size":3})j", "Sub", "x.txt",
       "Sub/x.txt", "Sub", 3},
      {"gdrive:", R"j({"level":"info","msg":"Copied (new)","object":"top.txt"})j", ".", "top.txt", "top.txt", "", -1},
      {"gdrive:Projects", R"j({"level":"info","msg":"Copied (new)","object":"top.txt"})j", "Projects", "top.txt",
       "Projects/top.txt", "", -1},
      // No object: the path comes from the message.
      {"gdrive:P", R"j({"level":"NOTICE","msg":"a/b.txt: Transferred"})j", "P/a", "b.txt", "P/a/b.txt",
       "P/a", -1},
      {"dropbox:P", R"j({"level":"info","msg":"Multi-part upload completed","object":"c\\d.bin"})j", "P/c", "d.bin",
       "P/c/d.bin", "P/c", -1},
  };
  for (const auto& c : cases) {
    // Paths come out relative to the remote, with the source root in front exactly once:
    // "Sub/x.txt" and "Projects/Sub/x.txt" both become "Projects/Sub/x.txt" for "gdrive:Projects".
    // A backslash counts as a separator, so the object c\d.bin under "dropbox:P" becomes
    // "P/c/d.bin".
    auto events = parseRemoteLogLine(c.line, remoteSourceOf(c.source));
    // The assertion stops the test before events[0] is read from an empty list.
    ASSERT_EQ(events.size(), 1u) << c.line;
    const auto& e = events[0];
    EXPECT_EQ(e.kind, Kind::Copied) << c.line;
    EXPECT_EQ(e.folder, c.folder) << c.line;
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.path, c.path) << c.line;
    EXPECT_EQ(e.recordFolder, c.recordFolder) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
  }
}

TEST(RemoteLogParser, FailureRecords) {
  struct Case {
    std::string line;
    // The message decides the kind, not the level alone: a notice that contains "Failed to copy"
    // is a file failure, and "Failed to create directory" or a "[Folder]" message is a folder
    // failure. The closing summary "Failed to copy with 2 errors" names no object, so it becomes
    // LogOnly with an empty path and is charged to no file.
    Kind kind;
    // The log text is a label chosen from the message, then the full path, then the untouched
    // message. An error that matches no known wording, such as "unexpected EOF", gets the plain
    // label "Error".
    std::string path, log;
  } cases[] = {
      {R"j({"level":"error","msg":"Failed to copy: connection reset","object":"a/f.txt"})j", Kind::FileFailure,
       "P/a/f.txt", "[ERROR] [rclone] Failed to copy: P/a/f.txt - Failed to copy: connection reset"},
      {R"j({"level":"error","msg":"corrupted on transfer: sizes differ","object":"f.txt"})j", Kind::FileFailure,
       "P/f.txt", "[ERROR] [rclone] Corrupted on transfer: P/f.txt - corrupted on transfer: sizes differ"},
      {R"j({"level":"notice","msg":"g.txt: Failed to copy: quota"})j", Kind::FileFailure, "P/g.txt",
       "[ERROR] [rclone] Notice failure: P/g.txt - g.txt: Failed to copy: quota"},
      {R"j({"level":"error","msg":"Failed to create directory: denied","object":"D/"})j", Kind::FolderFailed, "P/D",
       "[ERROR] [rclone] Marking folder as failed: P/D - Failed to create directory: denied"},
      {R"j({"level":"error","msg":"[Folder] arvello: invalid name \"a:b\": x","object":"a:b"})j", Kind::FolderFailed,
       "P/a:b", "[ERROR] [rclone] Folder error: P/a:b - [Folder] arvello: invalid name \"a:b\": x"},
      {R"j({"level":"error","msg":"unexpected EOF","object":"h.txt"})j", Kind::FileFailure, "P/h.txt",
       "[ERROR] [rclone] Error: P/h.txt - unexpected EOF"},
      {R"j({"level":"error","msg":"Failed to copy with 2 errors: last error was: x"})j", Kind::LogOnly, "",
       "[ERROR] [rclone] Transfer failed with errors: Failed to copy with 2 errors: last error was: x"},
  };
  for (const auto& c : cases) {
    // The source is "gdrive:P" throughout, so an object "a/f.txt" is expected as "P/a/f.txt", and
    // the folder object "D/" loses its closing slash to become "P/D".
    auto events = parseRemoteLogLine(c.line, remoteSourceOf("gdrive:P"));
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_EQ(events[0].kind, c.kind) << c.line;
    EXPECT_EQ(events[0].path, c.path) << c.line;
    EXPECT_EQ(events[0].log, c.log) << c.line;
  }
}

// These lines are plain text, not JSON, so path and message have to be cut out of one string.
// Names may themselves contain characters such as "|", "?" or a leading blank, which is the very
// reason the platform refuses them.
TEST(RemoteLogParser, PlatformTextErrors) {
  struct Case {
    std::string source, line;
    Kind kind;
    // The message starts at "[File]" or "[Folder]": the date, the level, the path and rclone's own
    // "Failed to copy:" are cut off.
    std::string path, message;
  } cases[] = {
      // rclone's own prefix before the platform's message: the quoted
      // name gives the item back its real last element.
      {"gdrive:P",
       "2024/01/02 10:00:00 ERROR : docs/a|b.txt: Failed to copy: [File] arvello: invalid name \"a|b.txt\": "
       "name contains forbidden character \"|\"",
       Kind::PlatformFileError, "P/docs/a|b.txt",
       "[File] arvello: invalid name \"a|b.txt\": name contains forbidden character \"|\""},
      {"gdrive:", "2024/01/02 10:00:00 ERROR : bad?dir: [Folder] arvello: invalid name \"bad?dir\": forbidden",
       Kind::FolderFailed, "bad?dir", "[Folder] arvello: invalid name \"bad?dir\": forbidden"},
      // A name that starts with a blank keeps it.
      {"gdrive:", "2024/01/02 10:00:00 ERROR :  lead.txt: Failed to copy: [File] arvello: invalid name \" lead.txt\": "
                  "name has leading/trailing space",
       Kind::PlatformFileError, " lead.txt", "[File] arvello: invalid name \" lead.txt\": name has leading/trailing space"},
      {"gdrive:R", "2024/01/02 10:00:00 ERROR : sub\\x.txt: [File] arvello: quota exceeded", Kind::PlatformFileError,
       "R/sub/x.txt", "[File] arvello: quota exceeded"},
  };
  for (const auto& c : cases) {
    auto events = parseRemoteLogLine(c.line, remoteSourceOf(c.source));
    ASSERT_EQ(events.size(), 1u) << c.line;
    // The tag in the platform's message picks the kind, PlatformFileError for "[File]" and
    // FolderFailed for "[Folder]".
    EXPECT_EQ(events[0].kind, c.kind) << c.line;
    EXPECT_EQ(events[0].path, c.path) << c.line;
    EXPECT_EQ(events[0].message, c.message) << c.line;
  }
}

// A created folder is reported in several forms: rclone's "Made directory" as text or JSON, and a
// fullPath value in double or single quotes. They are brought to one spelling, so
// fullPath="./A/B/" gives "A/B" and 'X' under "gdrive:P" gives "P/X".
TEST(RemoteLogParser, FolderLines) {
  struct Case {
    std::string source, line, folder;  // empty: nothing
  } cases[] = {
      {"gdrive:P", "2024/01/02 10:00:00 INFO  : Sub/Inner: Made directory", "P/Sub/Inner"},
      {"gdrive:P", "2024/01/02 10:00:00 INFO  : Sub/: Made directory with metadata", "P/Sub"},
      {"gdrive:", "arvello: ensureFolderID: CREATED folder fullPath=\"./A/B/\" id=7", "A/B"},
      {"gdrive:P", "fullPath='X'", "P/X"},
      {"gdrive:P", "2024/01/02 10:00:00 INFO  : .: Made directory", ""},
      {"gdrive:", R"j({"level":"info","msg":"ensureFolderID: CREATED folder fullPath=\"A\\\\B\"","object":"Arvello root x"})j",
       "A/B"},
      {"gdrive:", R"j({"level":"info","msg":"ensureFolderID: cached","object":"Arvello root x"})j", ""},
      {"gdrive:P", R"j({"level":"info","msg":"Made directory","object":"P/New/"})j", "P/New"},
      {"gdrive:", R"j({"level":"debug","msg":"Making directory","object":"E"})j", ""},
  };
  for (const auto& c : cases) {
    // When the message holds a fullPath, that path wins over the record's object: "Arvello root x"
    // is no folder, and the event names "A/B".
    auto events = parseRemoteLogLine(c.line, remoteSourceOf(c.source));
    // Nothing may come from the source folder itself (the "." line), from a folder that was merely
    // found in the cache, or from a debug record that announces a directory before it is made.
    if (c.folder.empty()) {
      EXPECT_TRUE(events.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_EQ(events[0].kind, Kind::FolderCreated) << c.line;
    EXPECT_EQ(events[0].path, c.folder) << c.line;
  }
}

TEST(RemoteLogParser, SkippedAndRateLimitRecords) {
  struct Case {
    std::string line;
    // An empty list means that the line is passed over without an event. That holds for progress
    // statistics, for a warning without an object, and for broken input such as a lone "[" or an
    // empty line, which must not stop the reading of the log.
    std::vector<Kind> kinds;
  } cases[] = {
      {R"j({"level":"debug","msg":"pacer: low level retry 1/10 (error HTTP 429 Too Many Requests)"})j",
       {Kind::RateLimit}},
      {R"j({"level":"DEBUG","msg":"got 429","object":"x.txt"})j", {Kind::RateLimit}},
      {R"j({"level":"debug","msg":"Need to transfer - File not found at Destination","object":"x.txt"})j", {}},
      {R"j({"level":"info","msg":"  1.2 GiB / 2 GiB, 60%","stats":{"bytes":1}})j", {}},
      {R"j({"level":"info","msg":"\nTransferred:   \t 6 B / 6 B, 100%\nTransferred:  2 / 2, 100%\n","stats":{}})j", {}},
      {R"j({"level":"warning","msg":"Config file not found"})j", {}},
      {"2024/01/02 10:00:00 NOTICE: some plain text", {}},
      {"[", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // A 429 is picked up even from debug records, in either case of the level name and with or
    // without an object, while the other debug record here yields nothing.
    auto events = parseRemoteLogLine(c.line, remoteSourceOf("gdrive:"));
    std::vector<Kind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    // Comparing whole lists also catches an extra event, not just a wrong kind.
    EXPECT_EQ(kinds, c.kinds) << c.line;
  }
}

// True means that another attempt cannot help, so the tracker may fail the file at once. The
// "after N retries" form accepts several digits and repeated blanks, as in "after  10   retries",
// but not the singular "after 1 retry". A 429 stays retryable although 403 does not.
TEST(NonRetryableTransferError, Texts) {
  struct Case {
    std::string text;
    bool final;
  } cases[] = {
      {"[File] arvello: invalid name \"a\"", true},
      {"name has leading/trailing space", true},
      {"upload failed: http 403 forbidden", true},
      {"failed to copy after 3 retries: timeout", true},
      {"after  10   retries: x", true},
      {"after 1 retry: x", false},
      {"HTTP 403", false},  // case-sensitive
      {"read: connection reset by peer", false},
      {"http 429 too many requests", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNonRetryableTransferError(c.text), c.final) << c.text;
}

// ---- tracker ----

struct RecordingSink : RemoteRunSink {
  // Calls are kept as text in the order they arrive, so a test can compare the whole sequence and
  // notice a missing, repeated or misplaced one.
  std::vector<std::string> calls;
  void fileCopied(const std::string& folder, const std::string& name, int64_t size, const std::string&) override {
    calls.push_back("copied " + folder + " " + name + " " + std::to_string(size));
  }
  void fileFailed(const std::string& path, const std::string& msg) override {
    calls.push_back("failed " + path + " " + msg);
  }
  void folderCreated(const std::string& path) override { calls.push_back("folder " + path); }
  // The reason is left out of the record, as is the last argument of fileCopied, so these tests do
  // not check either.
  void folderFailed(const std::string& path, const std::string&) override { calls.push_back("folder-failed " + path); }
  void rateLimited() override { calls.push_back("429"); }
};

struct TrackerTest : ::testing::Test {
  // The sink is declared before the tracker because members are built in that order and the
  // tracker is constructed with it.
  RecordingSink sink;
  RemoteRunTracker tracker{sink};
  RemoteSource src = remoteSourceOf("gdrive:P");
  // Lines go through the real parser first, so the tracker tests depend on its results as well. A
  // line without events leaves the tracker untouched.
  void feed(const std::string& line) {
    for (const auto& e : parseRemoteLogLine(line, src)) tracker.apply(e);
  }
  // The arguments are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  static std::string failLine(const std::string& object, const std::string& why) {
    return "{\"level\":\"error\",\"msg\":\"Failed to copy: " + why + "\",\"object\":\"" + object + "\"}";
  }
};

// "timeout" is a retryable text, so two reports leave the file Pending and the sink silent. The
// third settles it as Failed and reports it once.
TEST_F(TrackerTest, RetryableFailuresCountToThree) {
  feed(failLine("a.txt", "timeout"));
  feed(failLine("a.txt", "timeout"));
  EXPECT_EQ(tracker.stateOf("P/a.txt"), FileState::Pending);
  EXPECT_TRUE(sink.calls.empty());
  feed(failLine("a.txt", "timeout"));
  EXPECT_EQ(tracker.stateOf("P/a.txt"), FileState::Failed);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"failed P/a.txt Failed to copy: timeout"});
}

// "http 404" needs no count of three: b.txt fails on its first report and the repeat adds nothing.
// For c.txt a copy follows one retryable failure and settles the file, so even a final failure
// after that changes neither its state nor the calls.
TEST_F(TrackerTest, FinalFailureAtOnceAndNeverTwice) {
  feed(failLine("b.txt", "http 404 not found"));
  feed(failLine("b.txt", "http 404 not found"));
  feed(failLine("c.txt", "x"));
  feed(R"j({"level":"info","msg":"Copied (new)","object":"c.txt"})j");
  feed(failLine("c.txt", "http 404"));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"failed P/b.txt Failed to copy: http 404 not found",
                                                  "copied P c.txt -1"}));
  EXPECT_EQ(tracker.stateOf("P/c.txt"), FileState::Copied);
}

// The first copy reports its folder and then the ancestors from the inside out: P/A/B, P/A, P. The
// repeated record adds nothing, and y.txt adds just its own copy because P/A was reported before.
TEST_F(TrackerTest, CopiesCountOnceAndRecordFoldersWithAncestors) {
  feed(R"j({"level":"info","msg":"Copied (new)","object":"A/B/x.txt","size":5})j");
  feed(R"j({"level":"info","msg":"Copied (new)","object":"A/B/x.txt","size":5})j");
  feed(R"j({"level":"info","msg":"Copied (new)","object":"A/y.txt"})j");
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"copied P/A/B x.txt 5", "folder P/A/B", "folder P/A", "folder P",
                                                  "copied P/A y.txt -1"}));
}

// Two failures leave a.txt below the limit of three, so it is still open when the log ends, while
// the copy of b.txt has settled that file. failUnsettled() returns how many files it failed and
// uses the latest message, "timeout 2". The second call finds nothing open and returns 0.
TEST_F(TrackerTest, UnsettledFilesFailWithTheirLastReport) {
  feed(failLine("a.txt", "timeout 1"));
  feed(failLine("a.txt", "timeout 2"));
  feed(failLine("b.txt", "reset"));
  feed(R"j({"level":"info","msg":"Copied (new)","object":"b.txt"})j");
  EXPECT_EQ(tracker.unsettledFiles(), std::vector<std::string>{"P/a.txt"});
  EXPECT_EQ(tracker.failUnsettled(), 1);
  EXPECT_EQ(sink.calls.back(), "failed P/a.txt Failed to copy: timeout 2");
  EXPECT_EQ(tracker.failUnsettled(), 0);
}

// A refusal by the platform is settled by its first line, without the count of three, so the
// identical second line is silent. The sink gets the message from "[File]" onwards.
TEST_F(TrackerTest, PlatformRefusalFailsOnceAndRateLimitsCount) {
  feed("2024/01/02 10:00:00 ERROR : d/x:y.txt: Failed to copy: [File] arvello: invalid name \"x:y.txt\": bad");
  feed("2024/01/02 10:00:00 ERROR : d/x:y.txt: Failed to copy: [File] arvello: invalid name \"x:y.txt\": bad");
  feed(R"j({"level":"debug","msg":"HTTP 429"})j");
  EXPECT_EQ(sink.calls, (std::vector<std::string>{
                            "failed P/d/x:y.txt [File] arvello: invalid name \"x:y.txt\": bad", "429"}));
}

}  // namespace
}  // namespace ozmir::transfer
