// lsjson read as a stream of elements, and whole listings.
#include <gtest/gtest.h>

#include "core/text.h"
#include "sources/lsjson_stream.h"

namespace ozmir::sources {
namespace {

struct Outcome {
  std::vector<std::string> names;
  std::string error;  // empty when the listing ended at its "]"
};

// Feeds the output to a stream line by line and collects names until the end or the first error.
// Names read before an error are kept, so a case can check both.
Outcome readAll(const std::string& output) {
  auto lines = splitText(output, '\n');
  std::size_t i = 0;
  // The reader gives one line per call, then nullopt. It holds lines and i by reference, so both
  // must outlive the stream.
  LsjsonStream stream([&]() -> Result<std::optional<std::string>> {
    if (i >= lines.size()) return std::nullopt;
    return lines[i++];
  });
  Outcome o;
  // start() comes before any next(), as it checks for the opening "[". The prefix tells its errors
  // from those of next().
  if (auto st = stream.start(); !st) {
    o.error = "start: " + st.error().message();
    return o;
  }
  for (;;) {
    auto item = stream.next();
    if (!item) {
      o.error = item.error().message();
      return o;
    }
    // There are two levels here: a failed Result is an error, while a good Result holding no
    // element means the closing "]" was reached.
    if (!*item) return o;
    o.names.push_back((**item).value("Name", "?"));
  }
}

TEST(LsjsonStream, Listings) {
  struct Case {
    std::string output;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"[\n{\"Name\":\"a\"},\n{\"Name\":\"b\"}\n]\n", {"a", "b"}, ""},
      {"[\n]\n", {}, ""},
      {"[]", {}, ""},
      {"\n[\n\n{\"Name\":\"a\"}\n]", {"a"}, ""},
      {"[\n{\"Name\":\"a\"}]", {"a"}, ""},
      // Cut off in the middle: what came stays, the end is an error.
      {"[\n{\"Name\":\"a\"},\n", {"a"}, "the listing ended before its closing \"]\""},
      {"[\n{\"Name\":\"a\"},\n{\"Name\":\"b", {"a"}, "not JSON: \"{\\\"Name\\\":\\\"b\""},
      {"[\n42,\n]", {}, "not a listing entry: \"42\""},
      {"", {}, "start: no output"},
      {"Failed to lsjson: directory not found\n", {}, "start: expected \"[\" at the start of the listing, got "
                                                    "\"Failed to lsjson: directory not found\""},
  };
  for (const auto& c : cases) {
    auto o = readAll(c.output);
    EXPECT_EQ(o.names, c.names) << c.output;
    EXPECT_EQ(o.error, c.error) << c.output;
  }
}

TEST(ParseLsjsonArray, WholeOutputs) {
  EXPECT_EQ(parseLsjsonArray("[\n{\"Name\":\"a\"}\n]\n")->size(), 1u);
  EXPECT_EQ(parseLsjsonArray("[]")->size(), 0u);
  // Cut-off output gives only an error here, whereas the stream still hands over the elements that
  // came before the cut.
  EXPECT_EQ(parseLsjsonArray("[\n{\"Name\":").error().message(), "the output is not JSON");
  EXPECT_EQ(parseLsjsonArray("{}").error().message(), "the output is not a JSON array");
  // "[1]" is a valid JSON array, but a bare number is not accepted as an entry.
  EXPECT_FALSE(parseLsjsonArray("[1]"));
}

}  // namespace
}  // namespace ozmir::sources
