#pragma once
// The resume state of an import that carries NTFS rights over: which roots,
// where to, and whether the copy or the rights step was running, kept in
// "ntfs_resume_state.json" of the data directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::transfer {

struct NtfsResumeState {
  int64_t ProviderID = 0;             // "providerID"
  std::vector<std::string> LocalPaths;  // "localPaths"
  std::string DestinationFolderID;    // "destinationFolderID", left out when empty
  bool CopyNtfsRights = false;        // "copyNtfsRights"
  bool PreserveInheritance = false;   // "preserveInheritance"
  bool IncludeDenyPermissions = false;  // "includeDenyPermissions"
  bool ScanBeforeCopy = false;        // "scanBeforeCopy"
  std::string Stage;                  // "stage": "transferring" or "rights"
  std::string UpdatedAt;              // "updatedAt", RFC 3339 local time with offset
};

void to_json(nlohmann::json& j, const NtfsResumeState& s);
void from_json(const nlohmann::json& j, NtfsResumeState& s);

// The file operations, on a given file (the data directory's in production).
Status saveNtfsResumeState(const std::filesystem::path& file, NtfsResumeState state);
Result<std::optional<NtfsResumeState>> loadNtfsResumeState(const std::filesystem::path& file);
Status clearNtfsResumeState(const std::filesystem::path& file);
Status updateNtfsResumeStateStage(const std::filesystem::path& file, int64_t providerID, const std::string& stage);

// "ntfs_resume_state.json" in the data directory.
std::filesystem::path ntfsResumeStateFile(const std::filesystem::path& dataDir);

}  // namespace ozmir::transfer
