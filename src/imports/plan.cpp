/*
 * Turns an import plan into JSON and back, and checks that its fields fit together. One table of
 * mode names serves both directions, so a mode written by to_json is read back as the same one.
 * Reading settles the types and the mode's name; whether source, destination and rights agree is
 * decided by checkPlan, which from_json does not call.
 */
#include "imports/plan.h"

#include "core/text.h"

namespace ozmir::imports {
namespace {

constexpr std::pair<Mode, const char*> kModes[] = {
    {Mode::First, "first"}, {Mode::Resume, "resume"}, {Mode::Incremental, "incremental"}};

}  // namespace

std::string modeName(Mode m) {
  for (auto [mode, name] : kModes)
    if (mode == m) return name;
  return "first";
}

void to_json(nlohmann::json& j, const ImportPlan& p) {
  j = nlohmann::json{{"source", p.Source},
                     {"roots", p.Roots},
                     {"providerId", p.ProviderID},
                     {"destFolderId", p.DestFolderID},
                     {"destPath", p.DestPath},
                     {"mode", modeName(p.mode)},
                     {"detect", p.Detect},
                     {"rights", p.Rights},
                     {"rightsOptions",
                      {{"preserveInheritance", p.RightsWith.PreserveInheritance},
                       {"includeDenyPermissions", p.RightsWith.IncludeDenyPermissions},
                       {"scanBeforeCopy", p.RightsWith.ScanBeforeCopy}}},
                     {"checkNames", p.CheckNames},
                     {"verify", p.Verify},
                     {"askOverQuota", p.AskOverQuota},
                     {"sourceNames", p.SourceNames},
                     {"destNames", p.DestNames}};
}

void from_json(const nlohmann::json& j, ImportPlan& p) {
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "an import plan is an object", &j);
  p.Source = j.value("source", std::string());
  p.Roots = j.value("roots", std::vector<std::string>());
  p.ProviderID = j.value("providerId", int64_t{0});
  p.DestFolderID = j.value("destFolderId", std::string());
  p.DestPath = j.value("destPath", std::vector<std::string>());
  // An absent key means "first", but a value that is no string, such as 3 or null, makes value()
  // throw.
  const std::string mode = j.value("mode", std::string("first"));
  bool known = false;
  for (auto [m, name] : kModes)
    if (mode == name) p.mode = m, known = true;
  // p has been partly filled by now, so a caller that catches this must drop it.
  if (!known) throw nlohmann::json::other_error::create(501, "unknown import mode " + quote(mode), &j);
  p.Detect = j.value("detect", false);
  p.Rights = j.value("rights", false);
  // When the options are absent or not an object, no error is raised and p.RightsWith stays as the
  // caller had it.
  if (auto o = j.find("rightsOptions"); o != j.end() && o->is_object()) {
    p.RightsWith.PreserveInheritance = o->value("preserveInheritance", false);
    p.RightsWith.IncludeDenyPermissions = o->value("includeDenyPermissions", false);
    p.RightsWith.ScanBeforeCopy = o->value("scanBeforeCopy", false);
  }
  p.CheckNames = j.value("checkNames", false);
  p.Verify = j.value("verify", false);
  p.AskOverQuota = j.value("askOverQuota", false);
  p.SourceNames = j.value("sourceNames", std::vector<std::string>());
  p.DestNames = j.value("destNames", std::vector<std::string>());
}

Status checkPlan(const ImportPlan& p) {
  // A resume with provider 7 and no source passes, since the catalogue is enough; with provider 0
  // it is refused, and a first import needs the source in either case.
  if (p.Source.empty() && (p.mode == Mode::First || p.ProviderID <= 0)) return fail("the import names no source");
  // Only a local import must list its folders: for a cloud source an empty list stands for the
  // whole of it.
  if (p.mode == Mode::First && p.local() && p.Roots.empty()) return fail("the import names no folder to import");
  if (!p.DestFolderID.empty() && !p.DestPath.empty()) return fail("the destination is named twice");
  if (p.Rights && !p.local()) return fail("rights are carried over from folders of this computer only");
  return {};
}

}  // namespace ozmir::imports
