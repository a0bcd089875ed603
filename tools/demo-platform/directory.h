#pragma once
// The platform's users and groups, read from a seed file or generated, and
// the rights set on folders (appended to DATA/rights.jsonl, one request per
// line, for tests to read).
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::demo {

class Directory {
public:
  // From {"users": [...], "groups": [...]} (each element an object with an
  // integer or decimal-text "id"), or, with no file, `users` users and
  // `groups` groups with made-up names.
  static Result<Directory> load(const std::filesystem::path& file, int users, int groups);

  const std::vector<nlohmann::json>& users() const { return users_; }
  const std::vector<nlohmann::json>& groups() const { return groups_; }
  bool knows(int64_t id) const { return ids_.contains(id); }

private:
  std::vector<nlohmann::json> users_, groups_;
  std::set<int64_t> ids_;
};

class RightsLog {
public:
  explicit RightsLog(std::filesystem::path file) : file_(std::move(file)) {}
  Status append(const nlohmann::json& right);
  const std::filesystem::path& file() const { return file_; }

private:
  std::filesystem::path file_;
  std::mutex fileMu_;  // keeps appended lines whole
};

}  // namespace ozmir::demo
