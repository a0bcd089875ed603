// The scan script's progress lines as the scanner reads them, and the shape
// of the script where only its text can be checked here.
#include <gtest/gtest.h>

#include "ntfs/scan_script.h"

namespace ozmir::ntfs {
namespace {

TEST(ScanProgressLine, OnlyTheScriptsOwnLinesCount) {
  struct Case {
    const char* line;
    std::optional<int64_t> folders;
  } cases[] = {
      {"ozmir-scan-progress 100", 100},
      {"ozmir-scan-progress 0", 0},
      {"ozmir-scan-progress 123456\r", 123456},  // a console line break
      {"ozmir-scan-progress 999999999999999999", 999999999999999999},
      {"ozmir-scan-progress 9999999999999999999", std::nullopt},  // past what a count holds
      {"ozmir-scan-progress ", std::nullopt},
      {"ozmir-scan-progress -5", std::nullopt},
      {"ozmir-scan-progress 12 dossiers", std::nullopt},
      {" ozmir-scan-progress 100", std::nullopt},
      {"Get-Acl : Attempted to perform an unauthorized operation.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseScanProgress(c.line), c.folders) << c.line;
}

TEST(ScanScript, GrowsNoArrayAndStreamsTheWalk) {
  const std::string script = scanScript("D:\\Partage");
  // `+=` on a PowerShell array copies it whole each time: quadratic over a
  // share of a few hundred thousand folders.
  EXPECT_EQ(script.find("+="), std::string::npos);
  // A walk gathered before the loop lists the whole share before the first
  // folder is read, and no progress shows meanwhile.
  EXPECT_EQ(script.find("in (Get-ChildItem"), std::string::npos);
  EXPECT_NE(script.find("-Recurse -Force -ErrorAction SilentlyContinue | ForEach-Object"), std::string::npos);
}

}  // namespace
}  // namespace ozmir::ntfs
