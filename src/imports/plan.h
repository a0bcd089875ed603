#pragma once
// What an import is asked to do, as the window and the command describe it:
// which source and chosen folders, into which platform folder, how (a first
// import, the resume of the last one, or the changes since it) and with
// which checks.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/providers.h"
#include "core/result.h"

namespace ozmir::imports {

enum class Mode {
  First,        // "first": the chosen folders catalogued whole and copied
  Resume,       // "resume": what the catalogue still holds unsent
  Incremental,  // "incremental": what changed since the last pass
};

struct RightsOptions {
  bool PreserveInheritance = false;     // "preserveInheritance"
  bool IncludeDenyPermissions = false;  // "includeDenyPermissions"
  bool ScanBeforeCopy = false;          // "scanBeforeCopy"
};

struct ImportPlan {
  // "source": "local", or the connected cloud source's remote; a resume or
  // a pass may name the catalogue alone.
  std::string Source;
  std::vector<std::string> Roots;      // "roots": local paths, or the cloud source's folder paths
  int64_t ProviderID = 0;              // "providerId": the catalogue to resume or bring up to date
  std::string DestFolderID;            // "destFolderId": the platform folder; empty keeps the configured one
  std::vector<std::string> DestPath;   // "destPath": the platform folder by its names, when no id is known
  Mode mode = Mode::First;             // "mode"
  // "detect": the mode follows what the catalogue holds: the same selection
  // imported before resumes (or brings its changes, with "incremental"); any
  // other selection is imported whole.
  bool Detect = false;
  bool Rights = false;                 // "rights": the NTFS rights follow the copy
  RightsOptions RightsWith;            // "rightsOptions"
  bool CheckNames = false;             // "checkNames": the platform's name rules, before the copy
  bool Verify = false;                 // "verify": a cloud copy compared with its source afterwards
  // "askOverQuota": a copy the quotas refuse waits for the user's answer;
  // without it, it does not start.
  bool AskOverQuota = false;
  // "sourceNames", "destNames": how the window showed the choice, so that a
  // page opened later shows it again.
  std::vector<std::string> SourceNames, DestNames;

  bool local() const { return Source == core::kLocalProviderKind; }
};

std::string modeName(Mode m);
void to_json(nlohmann::json& j, const ImportPlan& p);
// Strict: a plan from the page that names an unknown mode or lacks what
// its mode needs is refused rather than guessed.
void from_json(const nlohmann::json& j, ImportPlan& p);
Status checkPlan(const ImportPlan& p);

}  // namespace ozmir::imports
