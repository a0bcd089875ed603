// NTFS rights names to platform rights.
#include <gtest/gtest.h>

#include "ntfs/permissions.h"
#include "platform/directory.h"

namespace ozmir::ntfs {
namespace {

using platform::RightsFlags;

// The three booleans stand for read, write and manage, in that order. Names compare with their
// exact letter case, so "read" counts for nothing, and "FullControl" sets no class here either.
// "Modify" alone gives both read and write.
TEST(Permissions, ClassesOfNames) {
  struct Case {
    std::vector<std::string> names;
    PermissionClasses classes;
  } cases[] = {
      {{"Read", "ListDirectory"}, {true, false, false}},
      {{"Read", "Write"}, {true, true, false}},
      {{"TakeOwnership"}, {false, false, true}},
      {{"Modify"}, {true, true, false}},
      {{"ReadAttributes", "ReadPermissions"}, {true, false, false}},
      {{"CreateFiles", "DeleteSubdirectoriesAndFiles"}, {false, true, false}},
      {{"WriteDAC"}, {false, false, true}},
      {{"FullControl", "read", "Synchronize"}, {false, false, false}},
      {{}, {false, false, false}},
  };
  for (const auto& c : cases) {
    // The names are joined just to label a failing row.
    std::string names;
    for (const auto& n : c.names) names += n + " ";
    EXPECT_EQ(classifyPermissions(c.names), c.classes) << names;
  }
}

// Read alone and write alone both set the first flag. The seventh appears only once read and write
// are held together, so the result is more than the union of the two. Adding manage to both
// changes nothing.
TEST(Permissions, PlatformFlagsOfClasses) {
  // The caller folds manage into read and write, as the application does.
  struct Case {
    bool r, w, m;
    RightsFlags flags;
  } cases[] = {
      {true, false, false, {true, true, true, false, false, false, false}},
      {false, true, false, {true, false, false, true, true, true, false}},
      {true, true, false, {true, true, true, true, true, true, true}},
      {true, true, true, {true, true, true, true, true, true, true}},
      {false, false, false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::rightsFlags(c.r, c.w, c.m), c.flags) << c.r << c.w << c.m;
}

// A false flag is omitted rather than sent as false, so default flags leave just the two ids.
TEST(Permissions, PayloadCarriesOnlyTheTrueFlags) {
  auto j = platform::rightsPayload(42, 1001, platform::rightsFlags(true, false, false));
  EXPECT_EQ(j, (nlohmann::json{{"folder_id", 42}, {"target_id", 1001}, {"browse", true}, {"read", true},
                                {"download", true}}));
  EXPECT_EQ(platform::rightsPayload(1, 2, {}), (nlohmann::json{{"folder_id", 1}, {"target_id", 2}}));
}

}  // namespace
}  // namespace ozmir::ntfs
