// The capacity rule: before a transfer, compare the bytes still to copy with
// the room left in each quota scope. Only administrators are checked.
#include <chrono>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "platform/platform_api.h"
#include "status/service.h"

namespace ozmir::platform {
namespace {

// One limit for the whole check: the sum, the account request and the quota request share these 60
// seconds.
constexpr auto kCapacityCheckLimit = std::chrono::seconds(60);

}  // namespace

void to_json(nlohmann::json& j, const ArvelloQuotaStatus& q) {
  j = nlohmann::json{{"hasQuota", q.HasQuota},
                     {"quotaBytes", q.QuotaBytes},
                     {"usedBytes", q.UsedBytes},
                     {"remainingBytes", q.RemainingBytes}};
  // 0 stands for no folder reported, as quotaStatus sets it, and the key is then left out of the
  // JSON.
  if (q.AppliedFolder != 0) j["appliedFolder"] = q.AppliedFolder;
}

void to_json(nlohmann::json& j, const ArvelloCapacityCheck& c) {
  j = nlohmann::json{{"checked", c.Checked},    {"isAdmin", c.IsAdmin}, {"allowed", c.Allowed},
                     {"sourceBytes", c.SourceBytes}, {"platform", c.Platform}, {"user", c.User},
                     {"folder", c.Folder}};
  // Written only when a scope blocks, so readers must expect the key to be absent.
  if (!c.BlockingScope.empty()) j["blockingScope"] = c.BlockingScope;
}

ArvelloQuotaStatus quotaStatus(const QuotaScopeAnswer& scope) {
  ArvelloQuotaStatus s;
  s.UsedBytes = scope.used;
  // Without a quota only the usage and folder are filled in; HasQuota must be tested before
  // RemainingBytes means anything.
  if (scope.quota) {
    s.HasQuota = true;
    s.QuotaBytes = *scope.quota;
    // Usage above the quota leaves no room rather than a negative amount: quota 100 with 130 used
    // gives 0, not -30.
    s.RemainingBytes = std::max<int64_t>(0, *scope.quota - scope.used);
  }
  s.AppliedFolder = scope.folder.value_or(0);
  return s;
}

// Needs SourceBytes set beforehand, and names as BlockingScope the scope with the least room among
// those too small. With 50 bytes to copy and 40, 20 and 20 left in platform, user and folder,
// platform is taken first, user replaces it, and folder, being equal, does not.
void applyQuotas(ArvelloCapacityCheck& c, const QuotasAnswer& q) {
  c.Checked = true;
  c.Platform = quotaStatus(q.platform);
  c.User = quotaStatus(q.user);
  c.Folder = quotaStatus(q.folder);
  const std::pair<const char*, const ArvelloQuotaStatus*> scopes[] = {
      {"platform", &c.Platform}, {"user", &c.User}, {"folder", &c.Folder}};
  const ArvelloQuotaStatus* smallest = nullptr;
  for (const auto& [name, s] : scopes) {
    // Room exactly equal to the bytes still to copy is enough, and a scope without a quota cannot
    // block.
    if (!s->HasQuota || s->RemainingBytes >= c.SourceBytes) continue;
    // On a tie the wider scope, listed first, is reported.
    if (!smallest || s->RemainingBytes < smallest->RemainingBytes) {
      smallest = s;
      c.BlockingScope = name;
    }
  }
  c.Allowed = smallest == nullptr;
}

Result<int64_t> getRemainingTransferBytes(status::Service& catalogue, const Cancel& cancel, int64_t providerID) {
  auto sum = catalogue.GetRemainingBytes(cancel, providerID);
  if (!sum) return wrapErr("failed to sum remaining transfer bytes", sum.error());
  OZ_LOG("[capacity] getRemainingTransferBytes: providerID={} → sourceBytes={}", providerID, *sum);
  return *sum;
}

// Goes from the catalogue's sum to the account and then the quotas, stopping as soon as the
// outcome is settled. An error in any step is returned as such, never as a blocked transfer.
Result<ArvelloCapacityCheck> CheckArvelloRemainingCapacity(rclone::Rclone& rc, status::Service& catalogue,
                                                           const Cancel& outer, int64_t providerID,
                                                           std::string_view destFolderID) {
  if (providerID <= 0) return fail("invalid provider ID");
  Cancel cancel = outer.withTimeout(kCapacityCheckLimit);

  ArvelloCapacityCheck c;
  c.SourceBytes = OZ_TRY(getRemainingTransferBytes(catalogue, cancel, providerID));
  // Nothing left to copy needs no room, so the check counts as done without asking the platform
  // anything.
  if (c.SourceBytes < 1) {
    c.Checked = true;
    return c;
  }

  AccountAnswer account = OZ_TRY(getArvelloAccount(rc, cancel));
  c.IsAdmin = isAdministrator(account);
  OZ_LOG("[capacity] isAdmin={} (can_admin={} role={})", c.IsAdmin, account.canAdmin, account.role);
  // Returns before applyQuotas, so Checked is not set and the scopes stay unfilled; callers can
  // tell this from a completed check.
  if (!c.IsAdmin) {
    OZ_LOG("[capacity] non-admin account — skipping quota check");
    return c;
  }

  QuotasAnswer quotas = OZ_TRY(getArvelloQuotas(rc, cancel, destFolderID));
  applyQuotas(c, quotas);
  OZ_LOG("[capacity] platform: hasQuota={} remaining={} used={}", c.Platform.HasQuota, c.Platform.RemainingBytes,
         c.Platform.UsedBytes);
  OZ_LOG("[capacity] user:     hasQuota={} remaining={} used={}", c.User.HasQuota, c.User.RemainingBytes,
         c.User.UsedBytes);
  OZ_LOG("[capacity] folder:   hasQuota={} remaining={} used={}", c.Folder.HasQuota, c.Folder.RemainingBytes,
         c.Folder.UsedBytes);
  OZ_LOG("[capacity] sourceBytes={}", c.SourceBytes);
  if (!c.Allowed) {
    // BlockingScope holds one of the three names whenever Allowed is false after applyQuotas, so
    // the last branch can only mean the folder.
    const ArvelloQuotaStatus& b = c.BlockingScope == "platform" ? c.Platform : c.BlockingScope == "user" ? c.User : c.Folder;
    OZ_LOG("[capacity] ❌ transfer blocked by {} quota (remaining={} < required={})", c.BlockingScope,
           b.RemainingBytes, c.SourceBytes);
  } else {
    OZ_LOG("[capacity] ✅ transfer allowed — sufficient capacity on all scopes");
  }
  return c;
}

}  // namespace ozmir::platform
