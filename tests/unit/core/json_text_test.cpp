/*
 * Compares a JSON string writer with nlohmann::json byte for byte, over plain, escaped, non-ASCII
 * and malformed text, and checks that the result parses.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ozmir::core {
namespace {

TEST(JsonText, WritesWhatTheJsonLibraryWrites) {
  const std::string cases[] = {
      "",
      "docs/a plain name.txt",
      "say \"hi\"",
      "back\\slash",
      "tab\tnew\nline\rbell\x07",
      std::string("nul\0inside", 10),
      "Projets \xC3\xA9t\xC3\xA9 / \xE6\x97\xA5\xE6\x9C\xAC / \xF0\x9F\x93\x81",
      "cut \xC3",            // a sequence that stops short
      "latin1 \xE9t\xE9",    // not UTF-8 at all
      "\x7F delete and / slash",
  };
  for (const auto& s : cases) {
    // The leading "x" shows that the writer appends and does not overwrite.
    std::string out = "x";
    appendJsonString(out, s);
    // The replace handler turns malformed UTF-8 into U+FFFD; the library's default would throw on
    // those cases.
    EXPECT_EQ(out, "x" + nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << s;
    EXPECT_NO_THROW((void)nlohmann::json::parse(out.substr(1))) << s;
  }
}

}  // namespace
}  // namespace ozmir::core
