/*
 * Supplies the two halves of the folder lookup: the root id from the configuration text, and the
 * table from folder ids to directories.
 */
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "shim.h"

namespace ozmir::shim {

std::optional<std::string> arvelloRoot(std::string_view configText) {
  bool inSection = false, found = false;
  std::string root;
  for (const auto& raw : splitText(configText, '\n')) {
    std::string line = trimSpace(raw);
    if (line.starts_with("[")) {
      inSection = line == "[arvello]";
      // Kept apart from root so that a section without a root line gives an empty string, not
      // nullopt.
      found = found || inSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq != std::string::npos && trimSpace(line.substr(0, eq)) == "root") root = trimSpace(line.substr(eq + 1));
  }
  if (!found) return std::nullopt;
  return root;
}

Result<std::map<std::string, std::string>> parseFolderMap(std::string_view json) {
  // With exceptions off, malformed or empty text becomes a discarded value, which fails the object
  // test below.
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return fail("folder map is not a JSON object");
  std::map<std::string, std::string> map;
  for (const auto& [id, dir] : j.items()) {
    if (!dir.is_string()) return failf("folder map: the entry {} is not a directory text", id);
    map[id] = dir.get<std::string>();
  }
  return map;
}

}  // namespace ozmir::shim
