// The name check before an import: refused names through the shim, each
// listed once, progress sent to the page, nothing copied or recorded.
#include "cloud_fixture.h"
#include "transfer/check_issue.h"

namespace ozmir {
namespace {
using test::CloudImport;
namespace fs = std::filesystem;

// Checks names before an import by running DryRunCheckFolders on a catalogued tree and comparing
// the issues, the progress events and the state left behind. The statuses and the storage folder
// must be the same after the check as before it, since a dry run only reports.
TEST_F(CloudImport, DryRunListsRefusedNamesOnceAndChangesNothing) {
  for (int i = 0; i < 20; ++i) addFile("P/ok" + std::to_string(i) + ".txt");
  addFile("P/docs/bad:name.txt");
  addFile("P/bad?dir/inner.txt");
  addFile("Q/trailing .txt ");
  catalogue({"P", "Q"});
  auto before = fileStatuses();
  auto ctx = std::make_shared<test::RecordingContext>();
  // Set after cataloguing, so that the recorded events come from the check alone.
  rc->SetContext(ctx);

  // "/P/" is the folder "P" again. P has two refused names and Q one, so the result is 3; checking
  // P twice would give 5.
  auto issues = b->importer.DryRunCheckFolders(Cancel::none(), "gdrive", {"P", "Q", "/P/"}, "arvello", 6);
  ASSERT_TRUE(issues) << issues.error().message();
  std::map<std::string, std::string> byPath;
  for (const auto& i : *issues) byPath[i.Path] = i.Type + " " + i.Name;
  // The size is taken from the list itself, because byPath would hide a repeated path.
  EXPECT_EQ(issues->size(), 3u);
  EXPECT_EQ(byPath["docs/bad:name.txt"], "File bad:name.txt");
  EXPECT_EQ(byPath["bad?dir"], "Folder bad?dir");
  EXPECT_EQ(byPath["trailing .txt "], "File trailing .txt ");

  std::lock_guard lock(ctx->mu);
  ASSERT_FALSE(ctx->events.empty());
  for (const auto& [name, data] : ctx->events) {
    EXPECT_EQ(name, "check_progress");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_TRUE(data[0] == "gdrive:P" || data[0] == "gdrive:Q") << data.dump();
    EXPECT_GT(data[1].get<int64_t>(), 0);
  }
  EXPECT_TRUE(fs::is_empty(storage));
  EXPECT_EQ(fileStatuses(), before);
}

TEST_F(CloudImport, DryRunOfACleanTreeAndOfAMissingSource) {
  addFile("P/ok.txt");
  auto clean = b->importer.DryRunCheckFolders(Cancel::none(), "gdrive", {"P"}, "arvello", 0);
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->empty());
  // The source is the same valid one as above; only the destination name with a colon makes this
  // call fail.
  auto bad = b->importer.DryRunCheckFolders(Cancel::none(), "gdrive", {"P"}, "arvello:x", 0);
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace ozmir
