/*
 * Reduces the access rules of scanned trees to distinct principals with a rule count, and converts
 * principals and scan summaries to and from JSON. Reading is lenient: fields that are absent or of
 * the wrong type become empty or zero, or are skipped, instead of throwing.
 */
#include "ntfs/principals.h"

#include <map>

namespace ozmir::ntfs {

using nlohmann::json;

namespace {
std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

void to_json(json& j, const NtfsPrincipal& p) {
  j = json{{"principal", p.principal}, {"sid", p.sid}, {"type", p.type}, {"count", p.count}};
}

void from_json(const json& j, NtfsPrincipal& p) {
  if (!j.is_object()) return;
  p.principal = textOf(j, "principal");
  p.sid = textOf(j, "sid");
  p.type = textOf(j, "type");
  auto c = j.find("count");
  p.count = c != j.end() && c->is_number() ? c->get<int64_t>() : 0;
}

void to_json(json& j, const NtfsScanSummary& s) { j = json{{"roots", s.roots}, {"principals", s.principals}}; }

void from_json(const json& j, NtfsScanSummary& s) {
  if (!j.is_object()) return;
  // Roots are appended, so s should start empty; entries that are not strings are dropped.
  if (auto r = j.find("roots"); r != j.end() && r->is_array())
    for (const auto& e : *r)
      if (e.is_string()) s.roots.push_back(e.get<std::string>());
  if (auto p = j.find("principals"); p != j.end() && p->is_array())
    for (const auto& e : *p) s.principals.push_back(e.get<NtfsPrincipal>());
}

std::vector<NtfsPrincipal> collectPrincipals(const std::vector<const NTFSRightsInfo*>& trees) {
  std::vector<NtfsPrincipal> out;
  // Maps a key to a position in out, not to a pointer, because push_back may move the elements.
  std::map<std::string, size_t> index;
  auto add = [&](const ACLEntry& a) {
    const std::string& key = a.key();
    if (key.empty()) return;
    if (auto it = index.find(key); it != index.end()) {
      out[it->second].count++;
      return;
    }
    index.emplace(key, out.size());
    // The first rule fixes name and type; later ones with the same key only raise the count, so
    // three rules give one entry with count 3.
    out.push_back({a.Principal, a.SID, a.Type.empty() ? "user" : a.Type, 1});
  };
  // Pointers in trees must not be null.
  for (const NTFSRightsInfo* t : trees) {
    for (const auto& a : t->ACLs) add(a);
    for (const auto& c : t->Children)
      for (const auto& a : c.ACLs) add(a);
  }
  return out;
}

}  // namespace ozmir::ntfs
