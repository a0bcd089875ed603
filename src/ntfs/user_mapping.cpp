/*
 * Turns the user's choices to JSON and back, and builds the lookup used for access rules. The JSON
 * library calls to_json and from_json for each list element; from_json reports a bad shape by
 * throwing, and loadUserMapping turns that into an error result. TargetMap is built once from the
 * loaded list and then answers one rule at a time.
 */
#include "ntfs/user_mapping.h"

#include <fstream>
#include <sstream>

#include "core/base_dir.h"
#include "core/file_read.h"
#include "core/path_utf8.h"
#include "os/file_write.h"

namespace ozmir::ntfs {

using nlohmann::json;

void to_json(json& j, const PrincipalOverride& o) { j = json{{"principal", o.principal}, {"targetUserID", o.targetUserID}}; }

// Lenient about absent fields: without "principal" the default one stays, and a missing or null
// target means ignored. A field of the wrong type throws.
void from_json(const json& j, PrincipalOverride& o) {
  if (!j.is_object()) throw json::type_error::create(302, "a mapping is not an object", &j);
  if (auto p = j.find("principal"); p != j.end()) {
    if (!p->is_object()) throw json::type_error::create(302, "principal is not an object", &j);
    o.principal = p->get<NtfsPrincipal>();
  }
  auto t = j.find("targetUserID");
  // An integer is accepted as well as text: 42 becomes "42".
  if (t == j.end() || t->is_null()) o.targetUserID.clear();
  else if (t->is_string()) o.targetUserID = t->get<std::string>();
  else if (t->is_number_integer()) o.targetUserID = t->dump();
  else throw json::type_error::create(302, "targetUserID is not text", &j);
}

std::filesystem::path userMappingFile(const std::filesystem::path& dataDir) { return dataDir / "ntfs_user_mappings.json"; }

Status saveUserMapping(const std::filesystem::path& file, const std::vector<PrincipalOverride>& mappings) {
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8, hence the catch; the old file is then still
    // untouched.
    text = json(mappings).dump(2);
  } catch (const json::exception& e) {
    return failf("failed to marshal mappings: {}", e.what());
  }
  if (auto st = os::writeFileAtomic(file, text); !st) return wrapErr("failed to write mapping file", st.error());
  return {};
}

Result<std::vector<PrincipalOverride>> loadUserMapping(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::vector<PrincipalOverride>{};
  // Some hundred bytes a principal: far beyond any directory's accounts.
  auto text = core::readFileAtMost(file, kMappingFileLimit, "the user mapping file");
  if (!text) return wrapErr("failed to read mapping file", text.error());
  try {
    json j = json::parse(*text);
    // A file holding just "null" counts as an empty list.
    if (j.is_null()) return std::vector<PrincipalOverride>{};
    if (!j.is_array()) return fail("failed to unmarshal mappings: the file does not hold a list");
    return j.get<std::vector<PrincipalOverride>>();
  } catch (const json::exception& e) {
    return failf("failed to unmarshal mappings: {}", e.what());
  }
}

TargetMap::TargetMap(const std::vector<PrincipalOverride>& mappings) {
  for (const auto& m : mappings) {
    const std::string& key = m.principal.sid.empty() ? m.principal.principal : m.principal.sid;
    if (key.empty()) continue;
    // Entries apply in list order, so the last one for a key wins: "7" followed by an empty target
    // leaves the key without an entry.
    if (m.targetUserID.empty()) targets_.erase(key);
    else targets_[key] = m.targetUserID;
  }
}

const std::string* TargetMap::find(const ACLEntry& rule) const {
  // SID first, since a name is only the key where the SID was empty. The returned pointer refers
  // into targets_ and lives no longer than this map.
  for (const std::string* key : {&rule.SID, &rule.Principal}) {
    if (key->empty()) continue;
    if (auto it = targets_.find(*key); it != targets_.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace ozmir::ntfs
