#pragma once
// What the front-end gets back from connecting a cloud source.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sources/gdrive_layout.h"

namespace ozmir::sources {

struct ConnectResult {
  std::string out;  // "out": rclone's combined output of the sign-in
  int64_t id = 0;   // "id": the catalogue provider id
  // "googleDrive", Google Drive only: what the user must be told of its
  // layout (sources/gdrive_layout.h), omitted when nothing.
  GoogleDriveLayoutNote googleDrive;

  bool operator==(const ConnectResult&) const = default;
};

inline void to_json(nlohmann::json& j, const ConnectResult& r) {
  j = nlohmann::json{{"out", r.out}, {"id", r.id}};
  if (r.googleDrive != GoogleDriveLayoutNote{}) j["googleDrive"] = r.googleDrive;
}

}  // namespace ozmir::sources
