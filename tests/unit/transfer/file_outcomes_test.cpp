// Each file's outcome in a copy run: how reports of copies and failures of
// every weight settle it, whichever side (local or cloud) reports them.
#include "transfer/file_outcomes.h"

#include <gtest/gtest.h>

namespace ozmir::transfer {
namespace {

using S = FileState;
using F = FailureRule;

// One report for a file, with the return value it must give; the rule and the text matter only
// when it is a failure.
struct Step {
  bool copy;      // a copy report, else a failure
  F rule = F::Tolerant;
  std::string text;
  bool counts;    // the report changed the file's outcome to copied / failed
};
Step copy(bool counts) { return {true, F::Tolerant, "", counts}; }
Step fail(F rule, std::string text, bool counts) { return {false, rule, std::move(text), counts}; }

// Every step of a case goes to the same file "a" of a fresh FileOutcomes, so a case tests the
// order of reports. Three tolerant timeouts return false, false and true, since the third settles
// the file, while "upload: http 404" settles it at the first. After a copy, a tolerant or final
// failure changes nothing, but a refusal still turns the file to failed.
TEST(FileOutcomes, ReportsSettleEachFileOnce) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    S state;
    // Tolerated failures only: 3 after three timeouts, 1 for a reset before a copy, 0 when the
    // first failure settles the file.
    int attempts;
  } cases[] = {
      {"three retryable failures", {fail(F::Tolerant, "timeout", false), fail(F::Tolerant, "timeout", false),
                                    fail(F::Tolerant, "timeout", true)}, S::Failed, 3},
      {"a failure no retry mends", {fail(F::Tolerant, "upload: http 404", true)}, S::Failed, 0},
      {"copied after a retryable failure", {fail(F::Tolerant, "reset", false), copy(true)}, S::Copied, 1},
      {"a final failure after a copy", {copy(true), fail(F::Tolerant, "http 403", false)}, S::Copied, 0},
      {"reported copied twice", {copy(true), copy(false)}, S::Copied, 0},
      {"final at once, counted once", {fail(F::Final, "x", true), fail(F::Final, "x", false)}, S::Failed, 0},
      {"final failure after a copy", {copy(true), fail(F::Final, "x", false)}, S::Copied, 0},
      {"a refusal overrides a copy", {copy(true), fail(F::Refusal, "invalid name", true)}, S::Failed, 0},
      {"a refusal counts once", {fail(F::Refusal, "invalid name", true), fail(F::Refusal, "invalid name", false)},
       S::Failed, 0},
      {"a copy after a failure", {fail(F::Final, "x", true), copy(true)}, S::Copied, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileOutcomes files;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(s.copy ? files.copied("a") : files.failed("a", s.text, s.rule), s.counts) << "step " << i;
    }
    EXPECT_EQ(files.stateOf("a"), c.state);
    // The next line reads through this result, so a missing entry must end the test here.
    ASSERT_TRUE(files.find("a"));
    EXPECT_EQ(files.find("a")->attempts, c.attempts);
  }
}

// File "c" had a failure too, but its copy settles it, so it is no longer pending.
TEST(FileOutcomes, PendingFilesFailWithTheirLastFailure) {
  FileOutcomes files;
  EXPECT_FALSE(files.failed("b", "timeout 1", F::Tolerant));
  EXPECT_FALSE(files.failed("a", "timeout 1", F::Tolerant));
  EXPECT_FALSE(files.failed("a", "timeout 2", F::Tolerant));
  EXPECT_FALSE(files.failed("c", "reset", F::Tolerant));
  EXPECT_TRUE(files.copied("c"));
  EXPECT_EQ(files.stateOf("unknown"), S::Unreported);
  EXPECT_EQ(files.pending(), (std::vector<std::string>{"a", "b"}));
  using P = std::pair<std::string, std::string>;
  // The result is ordered by file, not by report ("b" failed first), and carries the latest text,
  // "timeout 2" for "a". The call also settles these files, which is why a second one returns
  // nothing.
  EXPECT_EQ(files.failPending(), (std::vector<P>{{"a", "timeout 2"}, {"b", "timeout 1"}}));
  EXPECT_TRUE(files.pending().empty());
  EXPECT_TRUE(files.failPending().empty());
}

}  // namespace
}  // namespace ozmir::transfer
