// The dry-run log: refused names and the progress values it gives.
#include <gtest/gtest.h>

#include "transfer/dry_run.h"

namespace ozmir::transfer {
namespace {
using namespace std::chrono_literals;
using Clock = DryRunScanner::Clock;

// The path is the object with its backslashes turned, or, when the object is empty, the text in
// front of the "[File]" mark. The name is the last part of that path and not the quoted one: the
// fourth case quotes "z" but has no path, so its name is empty. Without a mark the type is
// "Unknown".
TEST(CheckIssueOf, TypesPathsAndNames) {
  struct Case {
    std::string object, msg, type, path, name;
  } cases[] = {
      {"A\\B", "[Folder] arvello: invalid name \"B\": x", "Folder", "A/B", "B"},
      {"d/x:y.txt", "Failed to copy: [File] arvello: invalid name \"x:y.txt\": bad", "File", "d/x:y.txt", "x:y.txt"},
      {"", "d\\q?.txt: [File] arvello: invalid name \"q?.txt\"", "File", "d/q?.txt", "q?.txt"},
      {"", "arvello: invalid name \"z\"", "Unknown", "", ""},
      {"/", "[File] arvello: invalid name", "File", "/", "/"},
  };
  for (const auto& c : cases) {
    auto i = checkIssueOf(c.object, c.msg);
    EXPECT_EQ(i.Type, c.type) << c.msg;
    EXPECT_EQ(i.Path, c.path) << c.msg;
    EXPECT_EQ(i.Name, c.name) << c.msg;
    EXPECT_EQ(i.Error, c.msg);
  }
}

// Two of the four lines count: the level may be in either case, but the text must be a refusal.
TEST(DryRunScanner, IssuesOnlyFromRefusalErrors) {
  DryRunScanner s;
  auto t = Clock::now();
  s.feed(R"j({"level":"error","msg":"[Folder] arvello: invalid name \"B\": x","object":"A\\B"})j", t);
  s.feed(R"j({"level":"error","msg":"Failed to copy: connection reset","object":"c.txt"})j", t);
  s.feed(R"j({"level":"ERROR","msg":"Failed to copy: [File] arvello: invalid name \"k|\": x","object":"k|"})j", t);
  s.feed("2024/01/01 ERROR : e: [File] arvello: invalid name \"e\"", t);  // text lines are not read for issues
  ASSERT_EQ(s.issues().size(), 2u);
  EXPECT_EQ(s.issues()[0], (CheckIssue{"Folder", "B", "A/B", "[Folder] arvello: invalid name \"B\": x"}));
  EXPECT_EQ(s.issues()[1].Path, "k|");
}

// The steps share one scanner, so each result rests on the lines before it. Objects are counted
// once: "b" is counted at 100ms but held back, the second "a" adds nothing, and "c" then sends 3.
// The listed value passes 100ms after that, so the throttle does not hold it back, but its repeat
// is dropped. "1,234" is read without its comma.
TEST(DryRunScanner, ProgressValues) {
  DryRunScanner s;
  auto t0 = Clock::now();
  struct Step {
    std::string line;
    Clock::duration at;
    std::vector<int64_t> emits;
  } steps[] = {
      {R"j({"level":"notice","msg":"Skipped copy as --dry-run is set","object":"a"})j", 0ms, {1}},
      // Within the throttle: counted, not sent.
      {R"j({"level":"notice","msg":"Skipped copy as --dry-run is set","object":"b"})j", 100ms, {}},
      {R"j({"level":"notice","msg":"Skipped copy as --dry-run is set","object":"a"})j", 400ms, {}},
      {R"j({"level":"warning","msg":"Skipped copy as --dry-run is set","object":"c"})j", 400ms, {3}},
      {R"j({"level":"info","msg":"x","stats":{"listed":10}})j", 500ms, {10}},
      {R"j({"level":"info","msg":"x","stats":{"listed":10}})j", 600ms, {}},
      {"Checks:   1,234 / 1,300, 95%", 700ms, {1234}},
      {R"j({"level":"info","msg":"Checks: 1,234 / 1,300"})j", 800ms, {}},
      {R"j({"level":"debug","msg":"x","object":"d"})j", 900ms, {}},
      {"   ", 900ms, {}},
  };
  // The time is passed in rather than read from the clock, so the throttle is tested without
  // waiting.
  for (const auto& st : steps) EXPECT_EQ(s.feed(st.line, t0 + st.at), st.emits) << st.line;
}

TEST(ProgressFilter, DropsZeroAndRepeats) {
  ProgressFilter f;
  EXPECT_FALSE(f.accept(0));
  EXPECT_TRUE(f.accept(3));
  EXPECT_FALSE(f.accept(3));
  // The comparison is with the last accepted value, so a smaller one passes; progress may go down.
  EXPECT_TRUE(f.accept(2));
  EXPECT_FALSE(f.accept(-1));
}

}  // namespace
}  // namespace ozmir::transfer
