#pragma once
// The platform's users and groups, read page by page for the matching of
// Windows principals, and the rights request that gives one of them access
// to a folder. Answers come in several JSON shapes, tried in a fixed order,
// with identifiers as text or as numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cancel.h"
#include "core/result.h"
#include "rclone/rclone.h"

namespace ozmir::platform {

// One platform user or group, as the front-end receives it.
struct ArvelloUser {
  std::string ID;     // "id": decimal text; empty when the platform gave none
  std::string Login;  // "login"
  std::string Name;   // "name"
  std::string Email;  // "email": empty for groups
  std::string Type;   // "type": "user" or "group"
  bool operator==(const ArvelloUser&) const = default;
};
void to_json(nlohmann::json& j, const ArvelloUser& u);
void from_json(const nlohmann::json& j, ArvelloUser& u);

// One page: its records and the total the answer reports (its own record
// count unless it says otherwise).
struct DirectoryPage {
  std::vector<ArvelloUser> records;
  int64_t total = 0;
};

// Pure readers of one page's body.
Result<DirectoryPage> parseUsersPage(std::string_view body);
Result<DirectoryPage> parseGroupsPage(std::string_view body);
// An identifier of any JSON type as decimal text (123456.0 -> "123456").
std::string idText(const nlohmann::json& id);

// GET /api/users?offset_start=N (or /api/groups).
Result<DirectoryPage> fetchArvelloUsersPage(rclone::Rclone& rc, const Cancel& cancel, int64_t offset);
Result<DirectoryPage> fetchArvelloGroupsPage(rclone::Rclone& rc, const Cancel& cancel, int64_t offset);
// Every page, at most 100 requests.
Result<std::vector<ArvelloUser>> fetchArvelloUsers(rclone::Rclone& rc, const Cancel& cancel);
Result<std::vector<ArvelloUser>> fetchArvelloGroups(rclone::Rclone& rc, const Cancel& cancel);

struct UsersAndGroups {
  std::vector<ArvelloUser> users, groups;
};
// Administrators only ("Arvello admin rights required"); a failed group
// fetch leaves the groups empty.
Result<UsersAndGroups> fetchArvelloUsersAndGroups(rclone::Rclone& rc, const Cancel& cancel);

// ---- rights (arvello_rights.cpp) ----
// The seven flags of a rights request.
struct RightsFlags {
  bool browse = false, read = false, download = false, write = false, edit = false, del = false, share = false;
  bool operator==(const RightsFlags&) const = default;
};
// From the three classes of a rule (manage already folded into read and
// write by the caller, as it is passed on).
RightsFlags rightsFlags(bool read, bool write, bool manage);
// The request body: ids as integers, only the true flags.
nlohmann::json rightsPayload(int64_t folderID, int64_t targetID, const RightsFlags& flags);

// POST /api/right for the folder (last "/"-separated part of the path) and
// the user or group. 200 and 201 are success.
Status setArvelloFolderRights(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderIDPath,
                              std::string_view targetID, bool read, bool write, bool manage);

}  // namespace ozmir::platform
