/*
 * Checks helpers that work on path text alone, without looking at the disk. Each table pairs an
 * input with its exact result, mostly for edge cases such as empty text, repeated slashes and
 * dots. Forward slashes are the common form.
 */
#include "core/path_text.h"

#include <gtest/gtest.h>

namespace ozmir {
namespace {

TEST(PathText, SeparatorForms) {
  EXPECT_EQ(toSlash(R"(A\B\c.txt)"), "A/B/c.txt");
  EXPECT_EQ(toBackslash("A/B/c.txt"), R"(A\B\c.txt)");
}

// A ".." removes the element before it. With none left it is kept in a relative path but dropped
// at the root: "./a/b/../../.." gives "..", while "/../a" gives "/a".
TEST(PathText, CleanPath) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {".", "."},           {"a//b/./c/", "a/b/c"}, {"a/b/../c", "a/c"},
      {"../a", "../a"},    {"/../a", "/a"},      {"/", "/"},             {"a/..", "."},
      {"./a/b/../../..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

// A trailing slash is ignored. Empty text gives "." and text made only of slashes gives "/", so
// the result is not empty in either case.
TEST(PathText, LastElement) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"A/B", "B"}, {"A/B/", "B"}, {"B", "B"}, {"", "."}, {"///", "/"}};
  for (const auto& c : cases) EXPECT_EQ(lastElement(c.in), c.want) << c.in;
}

// Backslashes are turned into slashes and the path is cleaned before it is split. A file at the
// top has the folder ".", with or without a leading slash, so both spellings give the same pair.
TEST(PathText, SplitFilePath) {
  struct Case {
    const char* in;
    const char* folder;
    const char* name;
  } cases[] = {
      {R"(A\B\c.txt)", "A/B", "c.txt"}, {"A/B/c.txt", "A/B", "c.txt"}, {"c.txt", ".", "c.txt"},
      {"/c.txt", ".", "c.txt"},          {"A//./B/c.txt", "A/B", "c.txt"}, {"A/B/c.txt/", "A/B", "c.txt"},
  };
  for (const auto& c : cases) {
    auto got = splitFilePath(c.in);
    EXPECT_EQ(got.folder, c.folder) << c.in;
    EXPECT_EQ(got.name, c.name) << c.in;
  }
}

// The trim functions remove every slash at an end, the drop functions at most one prefix or
// suffix: "//a/b//" becomes "a/b//" with one and "/a/b//" with the other.
TEST(PathText, SlashTrimming) {
  struct Case {
    const char* in;
    const char* both;
    const char* leading;
    const char* oneLeading;
    const char* oneTrailing;
    const char* dotSlash;
  } cases[] = {
      {"", "", "", "", "", ""},
      {"/", "", "", "", "", "/"},
      {"//a/b//", "a/b", "a/b//", "/a/b//", "//a/b/", "//a/b//"},
      {"a/b", "a/b", "a/b", "a/b", "a/b", "a/b"},
      {"./a/", "./a", "./a/", "./a/", "./a", "a/"},
      {"././a", "././a", "././a", "././a", "././a", "./a"},
      {R"(\a\)", R"(\a\)", R"(\a\)", R"(\a\)", R"(\a\)", R"(\a\)"},  // "\" is not a slash here
  };
  for (const auto& c : cases) {
    // Adds the input to a failure of any of the five checks below.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimSlashes(c.in), c.both);
    EXPECT_EQ(trimLeadingSlashes(c.in), c.leading);
    EXPECT_EQ(dropLeadingSlash(c.in), c.oneLeading);
    EXPECT_EQ(dropTrailingSlash(c.in), c.oneTrailing);
    EXPECT_EQ(dropDotSlash(c.in), c.dotSlash);
  }
}

// Exactly one slash stands at the seam, and an empty side adds none, so no path becomes absolute
// by accident.
TEST(PathText, JoinPath) {
  EXPECT_EQ(joinPath("a/", "/b"), "a/b");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(joinPath("a", ""), "a");
}

}  // namespace
}  // namespace ozmir
