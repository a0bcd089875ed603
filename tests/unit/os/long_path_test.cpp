// Paths of 260 characters and more in the Windows file calls.
#include "host/windows/long_path.h"

#include <gtest/gtest.h>

#include "core/path_utf8.h"
#include "os/directory_listing.h"
#include "os/file_write.h"
#include "support/temp_dir.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::longPathForm;
namespace {
namespace fs = std::filesystem;

TEST(LongPathForm, Table) {
  const std::wstring deep(300, L'd');
  struct Case {
    std::wstring in, out;
  } cases[] = {
      {L"C:\\Data\\short.txt", L"C:\\Data\\short.txt"},
      {L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {L"C:/Data/./x/../" + deep, L"\\\\?\\C:\\Data\\" + deep},
      {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
      {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
  };
  for (const auto& c : cases) EXPECT_EQ(longPathForm(c.in), c.out) << core::pathToUtf8(c.in).substr(0, 40);
}

// A tree deeper than 260 characters, with accents, is written and listed.
TEST(LongPathForm, ADeepTreeIsWrittenAndListed) {
  test::TempDir root;
  fs::path dir = root.path();
  for (int i = 0; dir.wstring().size() < 400; ++i) {
    dir /= core::pathFromUtf8("dossier très profond " + std::to_string(i));
    ASSERT_TRUE(CreateDirectoryW(longPathForm(dir).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_TRUE(writeFileAtomic(dir / core::pathFromUtf8("café.txt"), "x"));
  auto entries = listDirectory(dir);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "café.txt");
  EXPECT_EQ(entries->front().size, 1);
  auto one = statEntry(dir / core::pathFromUtf8("café.txt"));
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->type, EntryType::Regular);
}

}  // namespace
}  // namespace ozmir::os
