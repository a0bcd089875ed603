// Reading the scan script's JSON with the shapes PowerShell's converter
// really produces.
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "ntfs/rights_tree.h"

namespace ozmir::ntfs {
namespace {

using nlohmann::json;

bool ieq(std::string_view a, std::string_view b) { return toLowerAscii(a) == toLowerAscii(b); }

// The member named `key` in any letter case; null when absent.
const json* member(const json& o, std::string_view key) {
  // `o` must be an object, since only objects have keys here. Of two keys that differ only in
  // case, the first one met is used.
  for (auto it = o.begin(); it != o.end(); ++it)
    if (ieq(it.key(), key)) return &it.value();
  return nullptr;
}

// A missing or null member reads as empty text, so a caller that needs a value must test for empty
// itself, as decodeRule does for AccessType.
Result<std::string> text(const json& o, std::string_view key, std::string_view where) {
  const json* v = member(o, key);
  if (!v || v->is_null()) return std::string();
  if (!v->is_string()) return failf("{}: {} is {}, not text", where, key, v->type_name());
  return v->get<std::string>();
}

// A list, one element in place of a list of one, or nothing.
std::vector<const json*> elements(const json* v) {
  // The pointers lead into the parsed document and hold only while it lives. "Permissions": "Read"
  // gives one element, the same as ["Read"].
  std::vector<const json*> out;
  if (!v || v->is_null()) return out;
  if (v->is_array())
    for (const auto& e : *v) out.push_back(&e);
  else
    out.push_back(v);
  return out;
}

Result<ACLEntry> decodeRule(const json& j, const std::string& where) {
  if (!j.is_object()) return failf("{}: a rule is {}, not an object", where, j.type_name());
  ACLEntry a;
  a.Principal = OZ_TRY(text(j, "Principal", where));
  a.SID = OZ_TRY(text(j, "SID", where));
  a.Type = OZ_TRY(text(j, "Type", where));
  a.AccessType = OZ_TRY(text(j, "AccessType", where));
  a.Inheritance = OZ_TRY(text(j, "Inheritance", where));
  // Without this test a missing AccessType would count as a Deny, because isDeny takes anything
  // but Allow for one.
  if (a.AccessType.empty()) return failf("{}: a rule for {} has no AccessType", where, quote(a.Principal));
  for (const json* p : elements(member(j, "Permissions"))) {
    if (!p->is_string()) return failf("{}: a permission of {} is {}, not text", where, quote(a.Principal), p->type_name());
    a.Permissions.push_back(p->get<std::string>());
  }
  return a;
}

Result<NTFSRightsInfo> decodeFolder(const json& j, bool isRoot, size_t index) {
  // Errors name the folder by its place, counted from 1, until its Path is known, and by the
  // quoted path after that.
  std::string where = isRoot ? "root" : fmt::format("folder {}", index + 1);
  if (!j.is_object()) return failf("{} is {}, not an object", where, j.type_name());
  NTFSRightsInfo f;
  f.Path = OZ_TRY(text(j, "Path", where));
  if (f.Path.empty()) return failf("{} has no Path", where);
  where = quote(f.Path);
  f.Owner = OZ_TRY(text(j, "Owner", where));
  f.Group = OZ_TRY(text(j, "Group", where));
  f.ScanTime = OZ_TRY(text(j, "ScanTime", where));
  if (const json* inh = member(j, "InheritanceEnabled"); inh && !inh->is_null()) {
    if (!inh->is_boolean()) return failf("{}: InheritanceEnabled is {}, not true or false", where, inh->type_name());
    f.InheritanceEnabled = inh->get<bool>();
  }
  for (const json* r : elements(member(j, "ACLs"))) f.ACLs.push_back(OZ_TRY(decodeRule(*r, where)));
  // Children are read at the root only, so the recursion goes one level deep. One folder that
  // cannot be decoded fails the whole tree.
  if (isRoot) {
    size_t i = 0;
    for (const json* c : elements(member(j, "Children"))) f.Children.push_back(OZ_TRY(decodeFolder(*c, false, i++)));
  }
  return f;
}

std::string_view trimmed(std::string_view s) {
  // The byte order mark has to go first: the loop over spaces would stop at it.
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The document: the whole output, else its last line (warnings that
// PowerShell wrote before it share the stream).
Result<json> document(std::string_view output) {
  std::string_view all = trimmed(output);
  if (all.empty()) return fail("the scan printed nothing");
  // Parses without exceptions: bad input gives a discarded value, which leads on to the try with
  // the last line.
  json j = json::parse(all, nullptr, false);
  if (!j.is_discarded()) return j;
  // `all` has no line end left at its tail, so this finds the break before the last line with
  // text. A warning line followed by {"Path":"C:/A"} yields that object.
  if (auto nl = all.rfind('\n'); nl != std::string_view::npos) {
    json last = json::parse(trimmed(all.substr(nl + 1)), nullptr, false);
    if (!last.is_discarded()) return last;
  }
  try {
    // Parsed again only for the parser's account of where it went wrong.
    [[maybe_unused]] json thrown = json::parse(all);
  } catch (const json::exception& e) {
    return failf("not JSON or cut short ({})", e.what());
  }
  return fail("not JSON");
}

}  // namespace

bool ACLEntry::isDeny() const { return !ieq(AccessType, "Allow"); }

NTFSRightsInfo emptyRightsRecord(std::string_view root) {
  NTFSRightsInfo r;
  r.Path = std::string(root);
  return r;
}

Result<NTFSRightsInfo> parseScanOutput(std::string_view output, std::string_view root) {
  auto parsed = [&]() -> Result<NTFSRightsInfo> {
    json j = OZ_TRY(document(output));
    // Only an empty object means that nothing was read; an empty list goes on to decodeFolder and
    // fails there as not an object.
    if (j.is_object() && j.empty()) return emptyRightsRecord(root);
    return decodeFolder(j, true, 0);
  }();
  if (!parsed) return wrapErr("failed to parse NTFS rights data", parsed.error());
  return parsed;
}

}  // namespace ozmir::ntfs
