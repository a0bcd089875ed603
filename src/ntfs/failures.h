#pragma once
// What a rights application could not do: refused rights requests and
// folders not found on the platform, kept in "ntfs_rights_failures.json" of
// the data directory so that they survive a restart and can be sent again.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::ntfs {

// One rights request as it was (or would have been) sent.
struct PendingRight {
  std::string principal, sid, targetID;
  bool read = false, write = false, manage = false;
  bool operator==(const PendingRight&) const = default;
};

struct NtfsRightsFailure {
  // "kind": "request" (refused), "unresolved" (folder not found), or
  // "limited" (a Deny cut an account's rights down: named, never sent again)
  std::string kind;
  std::string folder;     // "folder": local folder path
  std::string principal;  // "principal": "" for unresolved
  std::string sid;        // "sid"
  std::string targetID;   // "targetID": "" for unresolved
  std::string answer;     // "answer": the platform's answer or the error text

  // Kept in the file only, for a retry.
  std::string root;         // the chosen folder it belongs to
  std::string destination;  // the destination remote of the application
  std::string folderIDPath; // request: the platform folder it was sent for
  bool read = false, write = false, manage = false;  // request: its classes
  std::vector<PendingRight> rights;  // unresolved: the requests the folder waits for
};
// The front-end's view: the six keys.
void to_json(nlohmann::json& j, const NtfsRightsFailure& f);
nlohmann::json storedJson(const NtfsRightsFailure& f);
NtfsRightsFailure storedFailure(const nlohmann::json& j);

std::filesystem::path failuresFile(const std::filesystem::path& dataDir);
// Larger than any application's failures could make it: refused unread.
inline constexpr std::size_t kFailuresFileLimit = 64u << 20;

// The failures of the last application: added as they happen, written when
// it ends (removed when there is none).
class FailureLog {
public:
  explicit FailureLog(std::filesystem::path file) : file_(std::move(file)) {}
  void add(NtfsRightsFailure f);
  // Starts a new list (a new application).
  void clear();
  // The list in memory, else the file's.
  Result<std::vector<NtfsRightsFailure>> list();
  // Writes the list, or removes the file when it is empty.
  Status persist();
  std::size_t size() const;

private:
  Result<std::vector<NtfsRightsFailure>> readFile() const;

  const std::filesystem::path file_;
  mutable std::mutex failuresMu_;  // guards list_ and loaded_
  std::vector<NtfsRightsFailure> list_;
  bool loaded_ = false;  // list_ is the current list (else the file is)
};

}  // namespace ozmir::ntfs
