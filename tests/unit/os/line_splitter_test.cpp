/*
 * Feeds the splitter chunks cut at awkward places and compares the lines it hands out. feed()
 * appends the lines completed so far, and finish() gives back a last line that had no break, so it
 * must be called after the last chunk. The limit is 8 bytes throughout, which keeps the cut lines
 * short enough to count by hand. The last test covers how a child's environment is merged.
 */
#include "os/line_splitter.h"

#include <gtest/gtest.h>

#include "os/process.h"

namespace ozmir::os {
namespace {

std::vector<std::string> splitAll(const std::vector<std::string>& chunks, std::size_t maxLine) {
  LineSplitter s(maxLine);
  std::vector<std::string> lines;
  for (const auto& c : chunks) s.feed(c, lines);
  // finish() returns nothing when no text is pending, so input ending in a break gains no extra
  // blank line.
  if (auto last = s.finish()) lines.push_back(*last);
  return lines;
}

TEST(LineSplitter, SplitsLinesAcrossChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain", {"a\nb\n"}, {"a", "b"}},
      {"no final break", {"a\nb"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"blank lines kept", {"a\n\n\nb\n"}, {"a", "", "", "b"}},
      {"line cut over chunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"nothing", {}, {}},
      {"exactly the limit", {"12345678\n"}, {"12345678"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAll(c.chunks, 8), c.want) << c.name;
}

TEST(LineSplitter, CutsLongLinesWithAMarkerAndKeepsReading) {
  // The first line is 4 + 8 = 12 bytes over two chunks: 8 are kept and the marker counts the other
  // 4.
  auto lines = splitAll({"1234", "56789abc\nnext\n"}, 8);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "12345678" + truncationMarker(4));
  EXPECT_EQ(lines[1], "next");

  LineSplitter s(8);
  std::vector<std::string> out;
  s.feed("0123456789\n", out);
  s.feed("abcdefghijk", out);
  // The unfinished line is cut as well: 11 bytes, 3 dropped. It also counts among the truncated
  // lines.
  EXPECT_EQ(s.finish(), "abcdefgh" + truncationMarker(3));
  EXPECT_EQ(s.truncatedLines(), 2u);
}

TEST(LineSplitter, CutsOnACharacterBoundary) {
  // "é" is two bytes; a cut after 7 bytes would split the second one.
  auto lines = splitAll({"abcde\xC3\xA9\xC3\xA9z\n"}, 8);
  ASSERT_EQ(lines.size(), 1u);
  // The line has 10 bytes and the limit of 8 falls inside the second "é", so the cut moves back to
  // 7 and 3 bytes are counted as dropped.
  EXPECT_EQ(lines[0], "abcde\xC3\xA9" + truncationMarker(3));
}

TEST(Environment, ExtraEntriesReplaceAndEndTheList) {
  // The new A does not take the old one's place: the old entry goes and the extras follow at the
  // end in their own order.
  auto env = mergeEnvironment({"A=1", "PATH=/bin", "B=2"}, {"A=9", "C=3"});
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "B=2", "A=9", "C=3"}));
  // Windows names ignore case; its per-drive entries start with "=".
  env = mergeEnvironment({"=C:=C:\\x", "Path=C:\\w"}, {"PATH=C:\\y"}, true);
  // The surviving name has the spelling of the extra entry.
  EXPECT_EQ(env, (std::vector<std::string>{"=C:=C:\\x", "PATH=C:\\y"}));
}

}  // namespace
}  // namespace ozmir::os
