/*
 * Feeds lines of rclone check output to VerifyTally and compares what it makes of them. The first
 * test gives each line to a new tally and looks at the mark that line() returns; the second keeps
 * one tally over several lines and reads the totals from stats() afterwards. Both depend on the
 * source given to the constructor, since the folder after its colon is put in front of each
 * reported path.
 */
#include <gtest/gtest.h>

#include "transfer/verify_copy.h"

namespace ozmir::transfer {
namespace {

// Both arguments go into the JSON unescaped, so a quote or a backslash in them would break the
// record.
std::string debug(const std::string& msg, const std::string& object) {
  return R"({"level":"debug","msg":")" + msg + R"(","object":")" + object + R"("})";
}
std::string error(const std::string& msg, const std::string& object) {
  return R"({"level":"error","msg":")" + msg + R"(","object":")" + object + R"("})";
}

TEST(VerifyTally, ReadsRclonesCheckOutput) {
  struct Case {
    const char* name;
    std::string src, line;
    std::optional<VerifyMark> want;
  };
  auto copied = [](std::string folder, std::string name) { return VerifyMark{true, folder, name, ""}; };
  auto failed = [](std::string folder, std::string name, std::string msg) { return VerifyMark{false, folder, name, msg}; };
  const Case cases[] = {
      {"match below the chosen folder", "gdrive:Projects", debug("OK", "Sub/a.txt"), copied("Projects/Sub", "a.txt")},
      // rclone's paths are relative to the checked folder, even when a
      // sub-folder carries that folder's name.
      {"sub-folder named like the chosen folder", "dropbox:/Projets/", "Projets/a.txt: OK",
       copied("Projets/Projets", "a.txt")},
      {"whole source, top-level file", "gdrive:", debug("OK", "top.txt"), copied("", "top.txt")},
      {"size differs", "gdrive:P", error("sizes differ", "b.txt"), failed("P", "b.txt", "sizes differ")},
      {"FAILED keeps the reason", "gdrive:P", "x\\y.txt: FAILED hash differs", failed("P/x", "y.txt", "hash differs")},
      {"missing on one side", "gdrive:P", error("file not in arvello 'root'", "c.txt"),
       failed("P", "c.txt", "file not in arvello 'root'")},
      {"other records", "gdrive:P", R"({"level":"info","msg":"Using md5 for hash comparisons"})", std::nullopt},
      {"plain log line", "gdrive:P", "2026/12/15 16:14:54 NOTICE: something", std::nullopt},
      {"not JSON", "gdrive:P", "{broken", std::nullopt},
  };
  for (const auto& c : cases) {
    VerifyTally t(c.src);
    auto got = t.line(c.line);
    // A fatal check: the mark is dereferenced below only when both sides agree on having one, and
    // a disagreement ends the test.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->copied, c.want->copied) << c.name;
    EXPECT_EQ(got->folder, c.want->folder) << c.name;
    EXPECT_EQ(got->name, c.want->name) << c.name;
    EXPECT_EQ(got->message, c.want->message) << c.name;
  }
}

TEST(VerifyTally, CountsAndListsTheDifferences) {
  VerifyTally t("sharepoint:Paie");
  for (const auto& l : {debug("OK", "a.txt"), debug("OK", "2024/b.txt"), error("sizes differ", "2024/c.txt"),
                        error("file not in Local file system at /x", "d.txt"),
                        std::string(R"({"level":"warning","msg":"2 differences found"})"),
                        std::string(R"({"level":"info","msg":"","stats":{"checks":3,"totalChecks":3,"errors":2}})")})
    (void)t.line(l);
  // The OK and size records make 2 + 1 = 3 checked, and d.txt counts only as missing. The
  // statistics line must not override them: 3 checks less 2 errors would leave 1 match.
  EXPECT_EQ(t.stats().Checked, 3);
  EXPECT_EQ(t.stats().Matches, 2);
  EXPECT_EQ(t.stats().Mismatch, 1);
  EXPECT_EQ(t.stats().Missing, 1);
  EXPECT_TRUE(t.saidDifferences());
  EXPECT_EQ(t.stats().Differences,
            (std::vector<VerifyDifference>{{"Paie/2024/c.txt", "sizes differ"},
                                           {"Paie/d.txt", "file not in Local file system at /x"}}));

  // Without per-file records the statistics give the counts.
  VerifyTally quiet("gdrive:");
  (void)quiet.line(R"({"level":"info","stats":{"Checks":5,"TotalChecks":5,"Errors":1}})");
  // 5 checks less 1 error gives 4 matches, and the error counts as a mismatch. The keys are
  // capitalised here, unlike the lower-case ones above.
  EXPECT_EQ(quiet.stats().Checked, 5);
  EXPECT_EQ(quiet.stats().Matches, 4);
  EXPECT_EQ(quiet.stats().Mismatch, 1);
  EXPECT_FALSE(quiet.saidDifferences());

  nlohmann::json j = t.stats();
  EXPECT_EQ(j["Differences"][0]["Path"], "Paie/2024/c.txt");
  EXPECT_EQ(j["Checked"], 3);
}

}  // namespace
}  // namespace ozmir::transfer
