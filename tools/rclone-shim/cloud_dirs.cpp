// Cloud services as local folders: a section of the configuration named in
// the OZ_SHIM_CLOUD_DIRS map becomes an alias of the folder that its key's
// value picks (a Dropbox namespace, a OneDrive or SharePoint drive id), so
// the real rclone lists and copies what that account would show.
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "shim.h"

namespace ozmir::shim {

namespace {
// The value of `key` in section `name`, or empty.
std::string sectionValue(std::string_view configText, std::string_view name, std::string_view key) {
  bool inSection = false;
  for (const auto& raw : splitText(configText, '\n')) {
    std::string line = trimSpace(raw);
    if (line.starts_with("[")) {
      inSection = line == "[" + std::string(name) + "]";
      continue;
    }
    std::size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && trimSpace(line.substr(0, eq)) == key)
      return trimSpace(line.substr(eq + 1));
  }
  return {};
}

bool hasSection(std::string_view configText, std::string_view name) {
  for (const auto& raw : splitText(configText, '\n'))
    if (trimSpace(raw) == "[" + std::string(name) + "]") return true;
  return false;
}
}  // namespace

Result<std::string> withCloudDirs(std::string_view configText, std::string_view mapJSON) {
  auto map = nlohmann::json::parse(mapJSON, nullptr, false);
  if (!map.is_object()) return fail("the cloud folder map is not a JSON object");
  std::string out(configText);
  for (const auto& [section, entry] : map.items()) {
    if (!hasSection(out, section)) continue;
    if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string() || !entry.contains("dirs") ||
        !entry["dirs"].is_object())
      return failf("the cloud folder map entry {} needs a \"key\" and \"dirs\"", section);
    std::string value = sectionValue(out, section, entry["key"].get<std::string>());
    const auto& dirs = entry["dirs"];
    // An unknown value points at a folder that does not exist: rclone
    // reports "directory not found", as the service would for a wrong drive.
    std::string dir = dirs.contains(value) && dirs[value].is_string() ? dirs[value].get<std::string>()
                                                                      : "/nonexistent-cloud-folder/" + value;
    out = withoutSection(out, section);
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += "\n[" + section + "]\ntype = alias\nremote = " + dir + "\n";
  }
  return out;
}

}  // namespace ozmir::shim
