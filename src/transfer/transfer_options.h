#pragma once
// The options of a local import, as the front-end sends them.
#include <nlohmann/json.hpp>

namespace ozmir::transfer {

struct TransferOptions {
  bool CopyNtfsRights = false;         // "copyNtfsRights"
  bool PreserveInheritance = true;     // "preserveInheritance": carried only
  bool IncludeDenyPermissions = true;  // "includeDenyPermissions"
  bool ScanBeforeCopy = false;         // "scanBeforeCopy": only with CopyNtfsRights
};

inline void to_json(nlohmann::json& j, const TransferOptions& o) {
  j = nlohmann::json{{"copyNtfsRights", o.CopyNtfsRights},
                     {"preserveInheritance", o.PreserveInheritance},
                     {"includeDenyPermissions", o.IncludeDenyPermissions},
                     {"scanBeforeCopy", o.ScanBeforeCopy}};
}

inline void from_json(const nlohmann::json& j, TransferOptions& o) {
  o.CopyNtfsRights = j.value("copyNtfsRights", false);
  o.PreserveInheritance = j.value("preserveInheritance", false);
  o.IncludeDenyPermissions = j.value("includeDenyPermissions", false);
  o.ScanBeforeCopy = j.value("scanBeforeCopy", false);
}

}  // namespace ozmir::transfer
