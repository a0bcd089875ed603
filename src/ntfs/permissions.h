#pragma once
// Which platform rights a rule's NTFS rights names stand for.
#include <string>
#include <vector>

namespace ozmir::ntfs {

struct PermissionClasses {
  bool read = false, write = false, manage = false;
  bool operator==(const PermissionClasses&) const = default;
};

// Names compare exactly; unknown names fall in no class.
PermissionClasses classifyPermissions(const std::vector<std::string>& names);

}  // namespace ozmir::ntfs
