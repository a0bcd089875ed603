#pragma once
// What the preparation of a local import tells the front-end.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace ozmir::sources {

struct LocalTransferPrepResult {
  int64_t providerID = 0;     // "providerID"
  int64_t totalFiles = 0;     // "totalFiles"
  int64_t totalFolders = 0;   // "totalFolders"
  int64_t totalElements = 0;  // "totalElements": files plus folders
};

inline void to_json(nlohmann::json& j, const LocalTransferPrepResult& r) {
  j = nlohmann::json{{"providerID", r.providerID},
                     {"totalFiles", r.totalFiles},
                     {"totalFolders", r.totalFolders},
                     {"totalElements", r.totalElements}};
}

}  // namespace ozmir::sources
