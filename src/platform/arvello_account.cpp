// The signed-in account and the quotas the platform reports.
#include <chrono>

#include "core/logger.h"
#include "core/text.h"
#include "platform/json_fields.h"
#include "platform/platform_api.h"

namespace ozmir::platform {
namespace {

// Applies to IsCurrentUserAdmin alone; getArvelloAccount by itself runs under whatever limit its
// caller's Cancel carries.
constexpr auto kAdminCheckLimit = std::chrono::seconds(10);

// A scope missing from the answer gives a default one, while a malformed scope is an error that
// names it, so the caller can tell "not reported" from "unreadable".
Result<QuotaScopeAnswer> parseScope(const nlohmann::json& j, std::string_view name) {
  QuotaScopeAnswer s;
  if (!j.contains(name)) return s;
  const auto& v = j[std::string(name)];
  if (!objectOrNull(v)) return failf("quota scope {} is {}, not an object", name, v.type_name());
  auto wrap = [&](const Error& e) { return wrapErr(fmt::format("quota scope {}", name), e); };
  auto quota = optInt(v, "quota");
  if (!quota) return wrap(quota.error());
  auto used = optInt(v, "used");
  if (!used) return wrap(used.error());
  auto folder = optInt(v, "folder");
  if (!folder) return wrap(folder.error());
  // The quota stays optional because no quota differs from a quota of 0, which leaves no room at
  // all. Usage has no such distinction, so a missing value becomes 0.
  s.quota = *quota;
  s.used = used->value_or(0);
  s.folder = *folder;
  return s;
}

}  // namespace

Result<AccountAnswer> parseAccountAnswer(const nlohmann::json& j) {
  if (!j.is_object()) return failf("account answer is {}, not an object", j.type_name());
  AccountAnswer a;
  // A missing field grants nothing: can_admin falls back to false and role to 0, which
  // isAdministrator turns down.
  a.canAdmin = OZ_TRY(optBool(j, "can_admin")).value_or(false);
  a.role = OZ_TRY(optInt(j, "role")).value_or(0);
  return a;
}

Result<QuotasAnswer> parseQuotasAnswer(const nlohmann::json& j) {
  if (!j.is_object()) return failf("quota answer is {}, not an object", j.type_name());
  QuotasAnswer q;
  // The first scope that cannot be parsed fails the whole answer, so no partly filled quotas reach
  // the capacity check.
  q.platform = OZ_TRY(parseScope(j, "platform"));
  q.user = OZ_TRY(parseScope(j, "user"));
  q.folder = OZ_TRY(parseScope(j, "folder"));
  return q;
}

// Either sign is enough: role 3 counts even when can_admin is false or absent.
bool isAdministrator(const AccountAnswer& a) { return a.canAdmin || a.role == 3; }

Result<AccountAnswer> getArvelloAccount(rclone::Rclone& rc, const Cancel& cancel) {
  auto answer = getArvelloJSON(rc, cancel, "/api/account");
  if (!answer) return wrapErr("failed to fetch Arvello account", answer.error());
  auto account = parseAccountAnswer(*answer);
  if (!account) return wrapErr("failed to fetch Arvello account", account.error());
  return *account;
}

Result<bool> IsCurrentUserAdmin(rclone::Rclone& rc, const Cancel& cancel) {
  // The limit is set on a Cancel derived from the caller's, and a failed request is returned as an
  // error, not as "not an administrator".
  auto account = OZ_TRY(getArvelloAccount(rc, cancel.withTimeout(kAdminCheckLimit)));
  return isAdministrator(account);
}

// Picks the folder from the argument, then the remote's destination root, then the root ID in the
// configuration; text that is blank after trimming counts as missing.
Result<QuotasAnswer> getArvelloQuotas(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderID) {
  std::string folder = trimSpace(folderID);
  if (folder.empty()) folder = trimSpace(rc.destRoot());
  if (folder.empty()) {
    auto root = getArvelloRootIDFromConfig(rc);
    if (root) folder = trimSpace(*root);
    else OZ_LOG("[capacity] destination folder ID unavailable for quota lookup: {}", root.error());
  }
  QueryValues query;
  // With no folder found the request still goes out, just without the parameter, so a failed root
  // look-up is logged and does not stop the quota check.
  if (!folder.empty()) query.emplace_back("folder", folder);
  auto answer = getArvelloJSON(rc, cancel, "/api/quotas", query);
  if (!answer) return wrapErr("failed to fetch Arvello quotas", answer.error());
  auto quotas = parseQuotasAnswer(*answer);
  if (!quotas) return wrapErr("failed to fetch Arvello quotas", quotas.error());
  return *quotas;
}

}  // namespace ozmir::platform
