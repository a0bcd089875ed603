#include "rclone/config_sections.h"

#include <gtest/gtest.h>

namespace ozmir::rclone {
namespace {
using Lines = std::vector<std::string>;

TEST(ConfigSections, ParsesHeadersBodiesAndPreamble) {
  auto cfg = parseConfigSections("# comment\n\n[gdrive]\ntype = drive\n\n  [ box ]  \ntoken = {}\n[]\nx = 1\n");
  EXPECT_EQ(cfg.preamble, (Lines{"# comment", ""}));
  ASSERT_EQ(cfg.sections.size(), 2u);
  EXPECT_EQ(cfg.sections[0].name, "gdrive");
  EXPECT_EQ(cfg.sections[0].lines, (Lines{"type = drive", ""}));
  // Surrounding blanks of the header and its name are dropped; "[]" is no
  // header and stays a body line.
  EXPECT_EQ(cfg.sections[1].name, "box");
  EXPECT_EQ(cfg.sections[1].lines, (Lines{"token = {}", "[]", "x = 1", ""}));
}

TEST(ConfigSections, RendersWithOneBlankLineAfterEachPart) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"sections", "[a]\nk = v\n\n\n[b]\nx = y", "[a]\nk = v\n\n[b]\nx = y\n\n"},
      {"preamble kept", "# top\n\n\n[a]\nk = v\n", "# top\n\n[a]\nk = v\n\n"},
      {"blank preamble dropped", "\n  \n[a]\n", "[a]\n\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    auto cfg = parseConfigSections(c.in);
    EXPECT_EQ(renderConfigSections(cfg.preamble, cfg.sections), c.want) << c.name;
  }
}

TEST(ConfigSections, TrimsOnlyTrailingBlankLines) {
  EXPECT_EQ(trimTrailingBlank({"", "a", " ", "b", "", " \t"}), (Lines{"", "a", " ", "b"}));
  EXPECT_EQ(trimTrailingBlank({" ", ""}), Lines{});
}

TEST(ConfigSections, ReadsValues) {
  configSection s{"onedrive", {"drive_type=personal", "token_url = https://t", "token = {\"a\":1}", "drive_id x",
                               "drive_id = abc=def"}};
  struct Case {
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {"token", "{\"a\":1}"},         // "token_url" does not hold the key token
      {"drive_type", "personal"},     // "=" right after the key
      {"drive_id", "abc=def"},        // a holding line without "=" is skipped; value after the first "="
      {"client_id", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.value(c.key), c.want) << c.key;
}

TEST(ConfigSections, ExtractsWithThePrefixRule) {
  Lines lines{"[gdrive-oauth]", "client_id = oauth", "[gdrive]x", "client_id = drive", "  [box]",
              "client_id = still-gdrive", "[box]", "client_id = box"};
  struct Case {
    const char* section;
    std::string want;
  };
  const Case cases[] = {
      {"gdrive", "drive"},  // "[gdrive-oauth]" does not begin with "[gdrive]"; "[gdrive]x" does
      {"gdrive-oauth", "oauth"},
      {"box", "box"},  // an indented header neither opens nor closes
      {"dropbox", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractConfigValue(lines, c.section, "client_id"), c.want) << c.section;
}

TEST(ConfigSections, FindsSectionsByEitherRule) {
  Lines lines{"[onedrive] ", "token = a", "  [onedrive]", "token = b", "[next]"};
  auto prefix = findSection(lines, "onedrive", SectionRule::Prefix);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->header, 0u);
  EXPECT_EQ(prefix->end, 4u);  // the indented line does not close it
  auto exact = findSection(Lines{"[onedrive]x", "  [onedrive]  ", "token = b"}, "onedrive", SectionRule::Exact);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->header, 1u);
  EXPECT_EQ(exact->end, 3u);
  EXPECT_FALSE(findSection(lines, "box", SectionRule::Exact));
}

}  // namespace
}  // namespace ozmir::rclone
