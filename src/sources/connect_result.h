#pragma once
// What the front-end gets back from connecting a cloud source.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ozmir::sources {

struct ConnectResult {
  std::string out;  // "out": rclone's combined output of the sign-in
  int64_t id = 0;   // "id": the catalogue provider id

  bool operator==(const ConnectResult&) const = default;
};

inline void to_json(nlohmann::json& j, const ConnectResult& r) { j = nlohmann::json{{"out", r.out}, {"id", r.id}}; }

}  // namespace ozmir::sources
