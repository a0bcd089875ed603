/*
 * Checks the semicolon-separated report and the apostrophe that keeps spreadsheets from running a
 * cell as a formula.
 */
#include "transfer/report_csv.h"

#include <gtest/gtest.h>

namespace ozmir::transfer {
namespace {

TEST(ReportCsv, WritesTheWindowsColumnsAndDefusesFormulas) {
  std::vector<CsvRow> rows = {
      {"file", "A/plain.txt", "copied", ""},
      {"file", "A/a;b.txt", "failed", "name contains \"x\""},
      {"file", "A/=SUM(1).txt", "", "line1\n-line2"},
      {"folder", "A/+dir", "added", ""},
  };
  // "A/=SUM(1).txt" stays as it is because only the start of a cell or of a line within it
  // matters.
  EXPECT_EQ(reportCsv(rows),
            "type;path;status;error_message\n"
            "file;A/plain.txt;copied;\n"
            "file;\"A/a;b.txt\";failed;\"name contains \"\"x\"\"\"\n"
            "file;A/=SUM(1).txt;unknown;\"line1\n'-line2\"\n"
            "folder;A/+dir;added;\n");
  EXPECT_EQ(defuseFormula("=1"), "'=1");
  EXPECT_EQ(defuseFormula("@a\r\r+b"), "'@a\r'\r'+b");
}

}  // namespace
}  // namespace ozmir::transfer
