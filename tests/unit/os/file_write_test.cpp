#include "os/file_write.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/host.h"
#include "support/temp_dir.h"

namespace ozmir::os {
namespace {
namespace fs = std::filesystem;

TEST(WriteFileAtomic, ReplacesTheWholeFileOwnerOnly) {
  test::TempDir dir;
  fs::path file = dir / "rclone.conf";
  test::writeFile(file, "old content that is longer\n");
  fs::permissions(file, fs::perms::all);

  ASSERT_TRUE(writeFileAtomic(file, "new\n"));
  EXPECT_EQ(test::readFile(file), "new\n");
  if (!host::runningUnderWine()) EXPECT_TRUE(host::isOwnerOnly(file));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, CreatesAMissingFileAndFailsInAMissingFolder) {
  test::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir / "new.conf", ""));
  EXPECT_TRUE(fs::exists(dir / "new.conf"));
  EXPECT_FALSE(writeFileAtomic(dir / "missing" / "x.conf", "x"));
}

// On Windows a reader that does not share deletion (a stream of this
// program, rclone) blocks the replace while it has the file open.
TEST(WriteFileAtomic, AReaderHoldingTheFileBrieflyDoesNotMakeItFail) {
  test::TempDir dir;
  fs::path file = dir / "rclone.conf";
  test::writeFile(file, "old\n");
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader);
  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.close();
  });
  auto st = writeFileAtomic(file, "new\n");
  ASSERT_TRUE(st) << st.error().message();
  closer.join();
  EXPECT_EQ(test::readFile(file), "new\n");
}

}  // namespace
}  // namespace ozmir::os
