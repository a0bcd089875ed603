#include "core/path_utf8.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ozmir::core {
namespace {
namespace fs = std::filesystem;

TEST(PathUtf8, NonAsciiNamesSurviveTheFilesystem) {
  test::TempDir dir;
  for (const char* name : {"café", "日本語のフォルダ", "Ünïcødé ✓", "emoji 📁"}) {
    SCOPED_TRACE(name);
    fs::path p = dir.path() / pathFromUtf8(name);
    ASSERT_TRUE(fs::create_directory(p));
    EXPECT_EQ(pathToUtf8(p.filename()), name);
    // What a directory walk gives back is the same text.
    bool seen = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      seen = seen || pathToUtf8(entry.path().filename()) == name;
    EXPECT_TRUE(seen);
  }
}

TEST(PathUtf8, GenericFormUsesForwardSlashes) {
  fs::path p = pathFromUtf8("a") / pathFromUtf8("b é") / pathFromUtf8("c.txt");
  EXPECT_EQ(pathToGenericUtf8(p), "a/b é/c.txt");
#ifdef _WIN32
  EXPECT_EQ(pathToUtf8(p), "a\\b é\\c.txt");
  // Built from narrow text a Windows path reads the ANSI code page, which is
  // what these helpers avoid: "é" as UTF-8 is two bytes, one wide character.
  EXPECT_EQ(pathFromUtf8("é").wstring().size(), 1u);
#endif
}

}  // namespace
}  // namespace ozmir::core
