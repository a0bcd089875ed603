// The mapping file: written whole and owner-only, read back as saved; a
// damaged file is an error and stays as it is.
#include <gtest/gtest.h>

#include <filesystem>

#include "ntfs/failures.h"
#include "ntfs/user_mapping.h"
#include "host/host.h"
#include "support/temp_dir.h"

namespace ozmir::ntfs {
namespace {

PrincipalOverride choice(std::string name, std::string sid, std::string target) {
  return PrincipalOverride{NtfsPrincipal{std::move(name), std::move(sid), "user", 3}, std::move(target)};
}

// A file that does not exist yet loads as an empty list, not as an error, so a first start needs
// no special case.
TEST(UserMapping, SavedChoicesLoadAsTheyWereIgnoredOnesIncluded) {
  test::TempDir dir;
  const auto file = dir / "ntfs_user_mappings.json";
  auto none = loadUserMapping(file);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // An empty target marks a principal the user chose to ignore. It has to survive the round trip,
  // or that choice would be lost at the next load.
  std::vector<PrincipalOverride> saved{choice("CORP\\alice", "S-A", "1001"), choice("CORP\\gone", "", "")};
  ASSERT_TRUE(saveUserMapping(file, saved));
  auto loaded = loadUserMapping(file);
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].principal, saved[0].principal);
  EXPECT_EQ((*loaded)[1].targetUserID, "");
  EXPECT_NE(test::readFile(file).find("\n  {"), std::string::npos);  // two-blank indentation
  if (!host::runningUnderWine()) EXPECT_TRUE(host::isOwnerOnly(file));
}

TEST(UserMapping, ADamagedFileIsAnErrorAndStaysAsItIs) {
  test::TempDir dir;
  const auto file = dir / "ntfs_user_mappings.json";
  // Three kinds of damage: a document cut short, a wrong type at the top, and a wrong type inside
  // an entry.
  for (const std::string damaged : {"[{\"principal\": {\"principal\": \"a\"", "{\"not\": \"a list\"}",
                                    "[{\"principal\": 3}]"}) {
    test::writeFile(file, damaged);
    auto loaded = loadUserMapping(file);
    ASSERT_FALSE(loaded) << damaged;
    EXPECT_TRUE(loaded.error().message().starts_with("failed to unmarshal mappings: ")) << loaded.error().message();
    // A failed load must leave the bytes untouched, so that the saved choices can still be
    // recovered by hand.
    EXPECT_EQ(test::readFile(file), damaged);
  }
}

// A file no directory's accounts could make is refused unread, and so is a
// rights failures list of that kind: both are read whole at start.
TEST(UserMapping, FilesLargerThanAnyRealOneAreRefusedUnread) {
  test::TempDir dir;
  const auto mapping = dir / "ntfs_user_mappings.json";
  test::writeFile(mapping, "[");
  // One byte over the limit is the smallest size that must be refused.
  std::filesystem::resize_file(mapping, kMappingFileLimit + 1);  // sparse: nothing is written
  auto loaded = loadUserMapping(mapping);
  ASSERT_FALSE(loaded);
  // A file of this content would fail to parse as well, so the message is checked to prove that
  // the size check refused it.
  EXPECT_NE(loaded.error().message().find("more than the 16 MiB any real one needs"), std::string::npos)
      << loaded.error().message();

  const auto failures = dir / "ntfs_rights_failures.json";
  test::writeFile(failures, "[");
  std::filesystem::resize_file(failures, kFailuresFileLimit + 1);
  FailureLog log(failures);
  // The size error surfaces when the list is asked for; constructing the log reports nothing.
  auto list = log.list();
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().message().find("the rights failures file"), std::string::npos) << list.error().message();
}

// A rule with a SID is looked up by it, so an account renamed since the choice was saved still
// finds 1001. Without a SID the name decides. The second choice for S-B has an empty target and
// cancels 1002, so find returns null, just as for an unknown principal.
TEST(UserMapping, TargetsBySidElseByNameAndALaterIgnoreWins) {
  TargetMap t({choice("CORP\\alice", "S-A", "1001"), choice("OLD\\gone", "", "1003"),
               choice("CORP\\bob", "S-B", "1002"), choice("CORP\\bob", "S-B", "")});
  ACLEntry rule{"CORP\\alice (renamed)", "S-A", "user", {}, "Allow", "None"};
  ASSERT_NE(t.find(rule), nullptr);
  EXPECT_EQ(*t.find(rule), "1001");
  rule = ACLEntry{"OLD\\gone", "", "user", {}, "Allow", "None"};
  ASSERT_NE(t.find(rule), nullptr);
  EXPECT_EQ(*t.find(rule), "1003");
  rule = ACLEntry{"CORP\\bob", "S-B", "user", {}, "Allow", "None"};
  EXPECT_EQ(t.find(rule), nullptr);
}

}  // namespace
}  // namespace ozmir::ntfs
