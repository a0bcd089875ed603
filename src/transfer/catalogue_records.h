#pragma once
// Records of the catalogue's export and of the index-cache cleanup.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ozmir::transfer {

// One line of the import report.
struct CsvRow {
  std::string type;           // "type": "file" or "folder"
  std::string path;           // "path"
  std::string status;         // "status"
  std::string error_message;  // "error_message"
};

inline void to_json(nlohmann::json& j, const CsvRow& r) {
  j = nlohmann::json{{"type", r.type}, {"path", r.path}, {"status", r.status}, {"error_message", r.error_message}};
}

// An index database left by the platform's rclone backend.
struct IndexDatabase {
  std::string Path;     // "path"
  std::string Name;     // "name"
  int64_t Size = 0;     // "size"
  std::string ModTime;  // "modTime", RFC 3339 UTC, empty when unknown
};

inline void to_json(nlohmann::json& j, const IndexDatabase& d) {
  j = nlohmann::json{{"path", d.Path}, {"name", d.Name}, {"size", d.Size}, {"modTime", d.ModTime}};
}

struct IndexFailure {
  std::string Path;   // "path"
  std::string Error;  // "error"
};

struct IndexCleanupResult {
  std::vector<std::string> deleted;  // "deleted", null when empty
  std::vector<IndexFailure> failed;  // "failed", null when empty
};

inline void to_json(nlohmann::json& j, const IndexCleanupResult& r) {
  j = nlohmann::json::object();
  j["deleted"] = r.deleted.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.deleted);
  if (r.failed.empty()) {
    j["failed"] = nullptr;
  } else {
    j["failed"] = nlohmann::json::array();
    for (const auto& f : r.failed) j["failed"].push_back({{"path", f.Path}, {"error", f.Error}});
  }
}

}  // namespace ozmir::transfer
