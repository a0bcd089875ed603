#pragma once
// An item the platform will refuse, found by a dry run before the import.
#include <string>

#include <nlohmann/json.hpp>

namespace ozmir::transfer {

struct CheckIssue {
  std::string Type;   // "type": "File", "Folder" or "Unknown"
  std::string Name;   // "name": last element of the path
  std::string Path;   // "path": as rclone reported it, "/"-separated
  std::string Error;  // "error": rclone's message

  bool operator==(const CheckIssue&) const = default;
};

inline void to_json(nlohmann::json& j, const CheckIssue& i) {
  j = nlohmann::json{{"type", i.Type}, {"name", i.Name}, {"path", i.Path}, {"error", i.Error}};
}

}  // namespace ozmir::transfer
