// A cloud selection held packed gives back exactly what was added, in order,
// folders first, in chunks of the size asked.
#include <gtest/gtest.h>

#include "sources/selection_records.h"

namespace ozmir::sources {
namespace {

// The fields repeat at different intervals, so empty, shared and unique texts meet in many
// combinations, and a value taken from a neighbouring record is likely to show.
catalogue::File file(int i) {
  catalogue::File f;
  f.ProviderID = 3;
  f.FolderRemote = i % 3 == 0 ? "." : "Shared/Projects/Folder " + std::to_string(i % 7);
  f.Name = "report " + std::to_string(i) + (i % 5 == 0 ? "" : ".pdf");
  f.Size = i * 1000;
  // For example, i = 3 gives 32 times "d", and i = 2 gives no MD5 at all.
  f.MD5 = i % 2 ? std::string(32, 'a' + i % 6) : "";
  f.SHA1 = i % 4 ? std::string(40, '0' + i % 10) : "";
  f.MimeType = i % 5 == 0 ? "" : ".pdf";
  f.CreatedTime = f.ModifiedTime = Time::fromUnix(1'700'000'000 + i, i);
  return f;
}

void expectSame(const catalogue::File& got, const catalogue::File& want) {
  EXPECT_EQ(got.ProviderID, want.ProviderID);
  EXPECT_EQ(got.FolderRemote, want.FolderRemote);
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.MD5, want.MD5);
  EXPECT_EQ(got.SHA1, want.SHA1);
  EXPECT_EQ(got.MimeType, want.MimeType);
  EXPECT_EQ(got.CreatedTime.unixSeconds, want.CreatedTime.unixSeconds);
  EXPECT_EQ(got.ModifiedTime.nanos, want.ModifiedTime.nanos);
}

TEST(SelectionRecords, GivesBackEverythingInOrderAndInChunks) {
  SelectionRecords sel;
  std::vector<catalogue::File> want;
  for (int i = 0; i < 5; i++)
    sel.addFolder({.ProviderID = 3, .RemoteID = "id" + std::to_string(i), .Path = "F" + std::to_string(i)});
  for (int i = 0; i < 10'000; i++) {
    want.push_back(file(i));
    // The 3 MiB name sits among ordinary records, so those added after it show whether it disturbs
    // what follows.
    if (i == 4321) want.back().Name = std::string(3 << 20, 'n');  // larger than a block of texts
    sel.addFile(want.back());
  }
  EXPECT_EQ(sel.folderCount(), 5);
  EXPECT_EQ(sel.fileCount(), 10'000);

  // The vector starts with a stale folder: next() has to replace the contents, or "left over"
  // would turn up in folderPaths.
  std::vector<catalogue::Folder> folders{{.Path = "left over"}};
  std::vector<catalogue::File> files;
  std::vector<std::string> folderPaths;
  size_t seen = 0, chunks = 0;
  while (sel.next(folders, files, 4096)) {
    chunks++;
    EXPECT_LE(folders.size() + files.size(), 4096u);
    if (!folders.empty()) {
      // seen counts the files of earlier chunks, as it advances further down. Folders may thus
      // share a chunk with the first files but not follow one that held files.
      EXPECT_EQ(seen, 0u) << "a folder after files";
    }
    for (const auto& f : folders) folderPaths.push_back(f.Path);
    for (const auto& f : files) expectSame(f, want[seen++]);
  }
  EXPECT_EQ(folderPaths, (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4"}));
  EXPECT_EQ(seen, want.size());
  // The limit covers folders and files together, so the first chunk has 5 folders and 4,091 files,
  // then come 4,096 and 1,813 files. Giving the folders a chunk of their own would make four.
  EXPECT_EQ(chunks, 3u);  // 5 + 10,000 records in chunks of 4,096
  // Once everything is handed out, next() keeps returning false and leaves both vectors empty.
  EXPECT_FALSE(sel.next(folders, files, 4096));
  EXPECT_TRUE(folders.empty() && files.empty());
}

TEST(SelectionRecords, AnEmptySelectionGivesNothing) {
  SelectionRecords sel;
  std::vector<catalogue::Folder> folders;
  std::vector<catalogue::File> files;
  EXPECT_FALSE(sel.next(folders, files, 10));
}

}  // namespace
}  // namespace ozmir::sources
