/*
 * Feeds fixed inputs to the text, provider and crypto helpers and compares exact results, without
 * a fixture.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/providers.h"

namespace ozmir {
namespace {

TEST(Text, Quote) {
  EXPECT_EQ(quote(R"(a "b" \ c)"), R"("a \"b\" \\ c")");
  // The input holds a real tab, newline and control byte. The raw literal on the right expects
  // them spelt out, with two hex digits for the byte that has no short escape.
  EXPECT_EQ(quote("tab\there\nnl\x01"), R"("tab\there\nnl\x01")");
  EXPECT_EQ(quote("Été"), "\"Été\"");
}

TEST(Text, TrimLowerReplaceSplit) {
  EXPECT_EQ(trimSpace(" \t x y \r\n"), "x y");
  EXPECT_EQ(toLowerAscii("AbC-É"), "abc-É");
  EXPECT_EQ(replaceAll("a\r\nb\r\n", "\r\n", " "), "a b ");
  EXPECT_EQ(splitText("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Providers, KindsAndNamesAreReverses) {
  EXPECT_EQ(core::providerKindByName().size(), 5u);
  // Two names sharing one kind would fail here, because the reverse table can hold only one of
  // them.
  for (const auto& [name, kind] : core::providerKindByName()) EXPECT_EQ(core::providerNameByKind().at(kind), name);
  EXPECT_EQ(core::providerKindByName().at("Google Drive"), "gdrive");
}

TEST(Providers, Patterns) {
  std::string json;
  EXPECT_TRUE(RE2::PartialMatch("[gdrive]\ntype = drive\ntoken = {\"access_token\":\"x\"}\nteam_drive =\n",
                                core::tokenLinePattern(), &json));
  EXPECT_EQ(json, R"({"access_token":"x"})");
  EXPECT_TRUE(RE2::PartialMatch("failed to copy: after 3 retries: boom", core::retriesExhaustedPattern()));
  EXPECT_FALSE(RE2::PartialMatch("retries: boom", core::retriesExhaustedPattern()));
}

}  // namespace
}  // namespace ozmir

#include "core/crypto.h"

namespace ozmir {
namespace {

TEST(Crypto, Base64UrlAndComparison) {
  // The bits 11111011 11111111 split into 62, 63 and 60 once padded with zeros, hence '-', '_' and
  // '8', with no '=' at the end.
  EXPECT_EQ(crypto::base64Url(std::string_view("\xfb\xff", 2)), "-_8");
  EXPECT_TRUE(crypto::constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(crypto::constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(crypto::constantTimeEquals("abc", "ab"));
}

}  // namespace
}  // namespace ozmir
