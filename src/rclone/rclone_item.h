#pragma once
// One listed entry, as the folder pickers receive it: a folder or file of a
// source remote, or a folder of the platform. The front-end reads the keys
// exactly as the field names are written.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ozmir::rclone {

struct RcloneItem {
  std::string Name;  // "Name"
  std::string Path;  // "Path"
  int64_t Size = 0;  // "Size"
  bool IsDir = false;  // "IsDir"

  bool operator==(const RcloneItem&) const = default;
};

inline void to_json(nlohmann::json& j, const RcloneItem& i) {
  j = nlohmann::json{{"Name", i.Name}, {"Path", i.Path}, {"Size", i.Size}, {"IsDir", i.IsDir}};
}

}  // namespace ozmir::rclone
