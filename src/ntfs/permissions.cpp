/*
 * Maps NTFS rights names to the read, write and manage classes by looking each name up in three
 * fixed tables.
 */
#include "ntfs/permissions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ozmir::ntfs {
namespace {

// "Modify" stands in both this table and kWrite, so that one name sets read and write together.
constexpr std::array<std::string_view, 6> kRead{"Read", "ReadAndExecute", "ListDirectory", "ReadAttributes",
                                                "ReadPermissions", "Modify"};
constexpr std::array<std::string_view, 8> kWrite{"Write",         "Delete",          "AppendData",
                                                 "CreateFiles",   "CreateDirectories", "WriteAttributes",
                                                 "DeleteSubdirectoriesAndFiles", "Modify"};
constexpr std::array<std::string_view, 4> kManage{"ChangePermissions", "TakeOwnership", "WriteDAC", "WriteOwner"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, const std::string& name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

}  // namespace

// Classes add up over the names and are not unset by a later one: "Modify" with "TakeOwnership"
// gives all three, an empty list none.
PermissionClasses classifyPermissions(const std::vector<std::string>& names) {
  PermissionClasses c;
  for (const auto& n : names) {
    c.read = c.read || in(kRead, n);
    c.write = c.write || in(kWrite, n);
    c.manage = c.manage || in(kManage, n);
  }
  return c;
}

}  // namespace ozmir::ntfs
