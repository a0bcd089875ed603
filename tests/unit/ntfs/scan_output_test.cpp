// The scan script's output in each shape PowerShell gives, and output that
// cannot be read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ntfs/rights_tree.h"
#include "support/temp_dir.h"

namespace ozmir::ntfs {
namespace {

// The backslashes and the accented letter make the root a path that needs care both in JSON and in
// comparisons.
constexpr const char* kRoot = R"(D:\Partage\L'équipe)";

// Fixtures name the root by a placeholder, so the same file can be read for whichever root a test
// passes.
std::string fixture(const std::string& name, const std::string& root = kRoot) {
  std::string text = test::readFile(std::filesystem::path(OZ_SOURCE_DIR) / "tests/fixtures/ntfs" / name);
  // dump() yields a quoted JSON string; the quotes are cut off because the fixture already has its
  // own. D:\Partage becomes D:\\Partage, since a lone backslash before P is not a valid JSON
  // escape.
  std::string escaped = nlohmann::json(root).dump();
  escaped = escaped.substr(1, escaped.size() - 2);
  // The search resumes behind the inserted text, so a root that held the placeholder itself could
  // not make this loop endless. The 6 is the placeholder's length.
  for (auto at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@", at + escaped.size()))
    text.replace(at, 6, escaped);
  return text;
}

// Paths below the root are joined with a forward slash, even though the root keeps its
// backslashes.
std::string child(const std::string& rel) { return std::string(kRoot) + "/" + rel; }

TEST(ScanOutput, ArraysEverywhere) {
  auto t = parseScanOutput(fixture("full.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Path, kRoot);
  EXPECT_EQ(t->Owner, "SRV\\Administrateur");
  ASSERT_EQ(t->ACLs.size(), 2u);
  EXPECT_EQ(t->ACLs[0].Permissions.size(), 10u);
  EXPECT_EQ(t->ACLs[1], (ACLEntry{"CORP\\jean.dupont", "S-1-5-21-1-2-3-1101", "user",
                                  {"ReadAndExecute", "Read", "ListDirectory"}, "Allow",
                                  "ContainerInherit, ObjectInherit"}));
  ASSERT_EQ(t->Children.size(), 2u);
  EXPECT_EQ(t->Children[0].Path, child("Compta"));
  EXPECT_FALSE(t->Children[0].InheritanceEnabled);
  EXPECT_TRUE(t->Children[0].ACLs[1].isDeny());
  EXPECT_TRUE(t->Children[0].Children.empty());
}

// PowerShell tends to unroll a list of one into its bare element. The parser has to wrap it again
// at each level: the rules, their permissions and the children.
TEST(ScanOutput, OneOfAnythingComesAsTheThingItself) {
  auto t = parseScanOutput(fixture("single_child.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->ACLs.size(), 1u);
  EXPECT_EQ(t->ACLs[0].Permissions, std::vector<std::string>{"ListDirectory"});
  ASSERT_EQ(t->Children.size(), 1u);
  EXPECT_EQ(t->Children[0].Path, child("Seul"));
  ASSERT_EQ(t->Children[0].ACLs.size(), 1u);
  EXPECT_EQ(t->Children[0].ACLs[0].Permissions, std::vector<std::string>{"TakeOwnership"});
}

// The root and its two children each carry an empty rule list, and all of them must parse to no
// rules rather than to an error or a blank rule.
TEST(ScanOutput, EmptyAclsInEveryForm) {
  auto t = parseScanOutput(fixture("empty_acls.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE(t->ACLs.empty());
  ASSERT_EQ(t->Children.size(), 2u);
  EXPECT_TRUE(t->Children[0].ACLs.empty());
  EXPECT_TRUE(t->Children[1].ACLs.empty());
}

// key() takes the SID when there is one and the principal's name otherwise. In the first rule the
// name is itself the text of a SID, so the key looks like a SID although the SID field is empty.
TEST(ScanOutput, UntranslatableSidsAreKeyedByName) {
  auto t = parseScanOutput(fixture("untranslatable_sid.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->ACLs.size(), 2u);
  EXPECT_EQ(t->ACLs[0].SID, "");
  EXPECT_EQ(t->ACLs[0].key(), "S-1-5-21-9-9-9-4242");
  EXPECT_EQ(t->ACLs[1].key(), "CORP\\ancien.compte");
}

TEST(ScanOutput, NonAsciiNamesStayAsTheyAre) {
  auto t = parseScanOutput(fixture("non_ascii.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->ACLs[0].Principal, "CORP\\Hélène.Müller");
  ASSERT_EQ(t->Children.size(), 2u);
  // This folder lies two levels down and still stands directly in the root's Children: the list is
  // flat, and the path carries the depth.
  EXPECT_EQ(t->Children[1].Path, child("Département Été/資料"));
}

TEST(ScanOutput, KeysMatchInAnyLetterCase) {
  auto t = parseScanOutput(fixture("keys_any_case.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Owner, "SRV\\Admin");
  EXPECT_FALSE(t->InheritanceEnabled);
  ASSERT_EQ(t->ACLs.size(), 1u);
  EXPECT_EQ(t->ACLs[0].AccessType, "Allow");
}

// The empty record counts as inheriting, so a root that could not be read does not look like one
// with inheritance switched off.
TEST(ScanOutput, NothingReadIsTheEmptyRecordOfTheRoot) {
  auto t = parseScanOutput(fixture("nothing_read.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t, emptyRightsRecord(kRoot));
  EXPECT_TRUE(t->InheritanceEnabled);
}

TEST(ScanOutput, WarningsBeforeTheDocumentAreSkipped) {
  auto t = parseScanOutput("WARNING: something odd\r\n" + fixture("full.json"), kRoot);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Children.size(), 2u);
}

// Each failure shares one prefix, and the text after it tells the cause, so both parts are
// checked.
TEST(ScanOutput, UnreadableOutputIsAClearError) {
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"not_json.txt", "not JSON"},
      {"truncated.json", "cut short"},
      {"missing_path.json", "folder 1 has no Path"},
      {"missing_access_type.json", "has no AccessType"},
  };
  for (const auto& c : cases) {
    auto t = parseScanOutput(fixture(c.file), kRoot);
    // This must stop the test on an unexpected success, because error() is read right after it.
    ASSERT_FALSE(t) << c.file;
    EXPECT_TRUE(t.error().message().starts_with("failed to parse NTFS rights data: ")) << t.error().message();
    EXPECT_NE(t.error().message().find(c.says), std::string::npos) << c.file << ": " << t.error().message();
  }
  // Empty output, a list in place of the root object and a Path of the wrong type are refused too.
  EXPECT_FALSE(parseScanOutput("", kRoot));
  EXPECT_FALSE(parseScanOutput("[]", kRoot));
  EXPECT_FALSE(parseScanOutput(R"({"Path": 3})", kRoot));
}

}  // namespace
}  // namespace ozmir::ntfs
