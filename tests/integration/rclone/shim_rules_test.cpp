// The shim's pure rules: arguments, configuration, names and filters.
#include <gtest/gtest.h>

#include "shim.h"

namespace ozmir::shim {
namespace {

TEST(ShimRules, RefusesTheNamesThePlatformRejects) {
  struct Case {
    std::string name;
    bool refused;
  };
  // The length limit is inclusive: 200 characters pass and 201 do not. Braces and brackets are
  // special in rclone's filters but legal in names, so the last row is accepted.
  const Case cases[] = {
      {"report.pdf", false},     {"été 2024.txt", false},  {std::string(200, 'a'), false},
      {std::string(201, 'a'), true},
      {std::string(100, 'a') + std::string(50, 'a') + "\xC3\xA9", false},  // 151 characters, more bytes
      {" lead", true},           {"trail ", true},         {"a:b", true},
      {"a\\b", true},            {"a*b", true},            {"a?b", true},
      {"a\"b", true},            {"a<b", true},            {"a>b", true},
      {"a|b", true},             {"a#b{c}[d]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalReason(c.name).has_value(), c.refused) << c.name;
  EXPECT_EQ(refusalReason("a:b"), "name contains forbidden character \":\"");
}

TEST(ShimRules, EscapesFilterPaths) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Pattern characters get a backslash. A trailing space becomes a one-character class, so two of
  // them give "[ ][ ]" and the rule never ends in a bare space; leading spaces stay as they are.
  const Case cases[] = {
      {"plain/file.txt", "plain/file.txt"},
      {"a*b?[c]{d}", "a\\*b\\?\\[c\\]\\{d\\}"},
      {"back\\slash", "back\\\\slash"},
      {" lead", " lead"},
      {"trail  ", "trail[ ][ ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeFilterPath(c.path), c.want) << c.path;
  EXPECT_EQ(filterRules({{"d?x", "d?x", true, ""}, {"a/b:c", "b:c", false, ""}}), "- /d\\?x/**\n- /a/b:c\n");
}

TEST(ShimRules, ReadsItsArguments) {
  // The parser must know which flags take a value: "INFO" belongs to --log-level, whereas "src"
  // after --create-empty-src-dirs is a positional.
  auto p = parseArgs({"--config", "/c/rclone.conf", "--log-level", "INFO", "--stats-one-line", "--use-json-log",
                      "--transfers=4", "copy", "--create-empty-src-dirs", "src", "arvello:dst/"});
  EXPECT_EQ(p.configPath, "/c/rclone.conf");
  EXPECT_TRUE(p.jsonLog);
  EXPECT_EQ(p.positionals, (std::vector<std::string>{"copy", "src", "arvello:dst/"}));
  EXPECT_EQ(parseArgs({"--config=/x.conf", "lsf", "--max-depth", "1", "arvello:"}).positionals,
            (std::vector<std::string>{"lsf", "arvello:"}));
}

TEST(ShimRules, FindsTheArvelloRootAndTheFolderMap) {
  // Only the root inside [arvello] counts, not the 1 before it or the 3 after it. A section
  // without a root gives an empty string, a missing section gives nullopt, and "arvello2" is no
  // match.
  EXPECT_EQ(arvelloRoot("[gdrive]\nroot = 1\n[arvello]\ntype = arvello\nroot = 42\n[box]\nroot = 3\n"), "42");
  EXPECT_EQ(arvelloRoot("[arvello]\ntype = arvello\n"), "");
  EXPECT_EQ(arvelloRoot("[arvello2]\nroot = 1\n"), std::nullopt);
  auto map = parseFolderMap(R"({"42": "/data/storage/Projets"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("42"), "/data/storage/Projets");
  // The map must be a JSON object whose values are strings; an array or a number as a value is
  // refused.
  EXPECT_FALSE(parseFolderMap("[1]"));
  EXPECT_FALSE(parseFolderMap(R"({"1": 2})"));
}

TEST(ShimRules, ReadsRefusalsFromAListing) {
  // Four entries give two refusals: "bad?/inner.txt" has a good name of its own and is covered by
  // the refusal of its folder.
  auto r = scanListing(R"([{"Path":"ok","IsDir":true},{"Path":"ok/a:b.txt","IsDir":false},
                           {"Path":"bad?","IsDir":true},{"Path":"bad?/inner.txt","IsDir":false}])");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].path, "ok/a:b.txt");
  EXPECT_FALSE((*r)[0].isDir);
  EXPECT_EQ((*r)[1].path, "bad?");
  EXPECT_TRUE((*r)[1].isDir);
}

}  // namespace
}  // namespace ozmir::shim
