#pragma once
// The capacity check's records as the front-end receives them, and the
// account and quota answers read from the platform.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ozmir::platform {

// One quota scope.
struct ArvelloQuotaStatus {
  bool HasQuota = false;       // "hasQuota"
  int64_t QuotaBytes = 0;      // "quotaBytes"
  int64_t UsedBytes = 0;       // "usedBytes"
  int64_t RemainingBytes = 0;  // "remainingBytes"
  int64_t AppliedFolder = 0;   // "appliedFolder", left out when 0

  bool operator==(const ArvelloQuotaStatus&) const = default;
};

struct ArvelloCapacityCheck {
  bool Checked = false;        // "checked"
  bool IsAdmin = false;        // "isAdmin"
  bool Allowed = true;         // "allowed"
  int64_t SourceBytes = 0;     // "sourceBytes"
  std::string BlockingScope;   // "blockingScope", left out when empty: "platform", "user" or "folder"
  ArvelloQuotaStatus Platform; // "platform"
  ArvelloQuotaStatus User;     // "user"
  ArvelloQuotaStatus Folder;   // "folder"
};

void to_json(nlohmann::json& j, const ArvelloQuotaStatus& q);
void to_json(nlohmann::json& j, const ArvelloCapacityCheck& c);

// GET /api/account: "can_admin", "role".
struct AccountAnswer {
  bool canAdmin = false;
  int64_t role = 0;
};

// One scope of GET /api/quotas: "quota" (null or absent: no limit), "used",
// "folder" (the folder the quota applies to).
struct QuotaScopeAnswer {
  std::optional<int64_t> quota;
  int64_t used = 0;
  std::optional<int64_t> folder;
};

// GET /api/quotas: "platform", "user", "folder".
struct QuotasAnswer {
  QuotaScopeAnswer platform, user, folder;
};

}  // namespace ozmir::platform
