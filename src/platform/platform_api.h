#pragma once
// The platform's REST service seen from the program: the authenticated JSON
// client, the account and quota look-ups, the capacity check before a
// transfer, and the destination folder tree. Every call reads the platform
// address and token that the sign-in set on Rclone; Rclone's bound methods
// (rclone/rclone.h, "platform API") forward here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cancel.h"
#include "core/result.h"
#include "platform/capacity_records.h"
#include "platform/url_text.h"
#include "rclone/rclone.h"
#include "rclone/rclone_item.h"

namespace ozmir::status {
class Service;
}

namespace ozmir::platform {

// ---- authenticated JSON client (arvello_json.cpp) ----
// GET <platform>/<path>?<query> with the Bearer token; the decoded answer of
// a 200, else "unexpected status %d for %s". A platform address without a
// scheme is reached over https; one that names http:// keeps it.
Result<nlohmann::json> getArvelloJSON(rclone::Rclone& rc, const Cancel& cancel, std::string_view path,
                                      const QueryValues& query = {});

// ---- account, quotas and capacity (arvello_account.cpp, arvello_capacity.cpp) ----
Result<AccountAnswer> getArvelloAccount(rclone::Rclone& rc, const Cancel& cancel);
// Whether the signed-in account administers the platform (10 s limit).
Result<bool> IsCurrentUserAdmin(rclone::Rclone& rc, const Cancel& cancel);
// Quotas for the folder (blank: destRoot, then the configured root).
Result<QuotasAnswer> getArvelloQuotas(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderID);
// Bytes of the provider's files still to send (status 'seen').
Result<int64_t> getRemainingTransferBytes(status::Service& catalogue, const Cancel& cancel, int64_t providerID);
// Whether the platform has room for what is left to copy (60 s limit).
Result<ArvelloCapacityCheck> CheckArvelloRemainingCapacity(rclone::Rclone& rc, status::Service& catalogue,
                                                           const Cancel& cancel, int64_t providerID,
                                                           std::string_view destFolderID);

// Pure parts of the above.
Result<AccountAnswer> parseAccountAnswer(const nlohmann::json& j);
Result<QuotasAnswer> parseQuotasAnswer(const nlohmann::json& j);
bool isAdministrator(const AccountAnswer& a);
ArvelloQuotaStatus quotaStatus(const QuotaScopeAnswer& scope);
// Fills Checked, the three scopes, Allowed and BlockingScope from the quotas
// for an administrator's check of `c.SourceBytes`.
void applyQuotas(ArvelloCapacityCheck& c, const QuotasAnswer& q);

// ---- folder tree (folder_tree.cpp) ----
Result<std::vector<rclone::RcloneItem>> ListArvelloFolders(rclone::Rclone& rc, const Cancel& cancel,
                                                           std::string_view parentFolderID);
Result<int64_t> CountArvelloFiles(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderID);
Result<int64_t> GetDestCount(rclone::Rclone& rc, const Cancel& cancel);
void SetDestRoot(rclone::Rclone& rc, std::string_view folderID);
Result<std::string> getArvelloRootIDFromConfig(const rclone::Rclone& rc);
Result<std::string> ResolveArvelloFolderID(rclone::Rclone& rc, const Cancel& cancel, std::string_view destRemote,
                                           std::string_view folderName);
// The id of the folder named by `names` from a root ({"Documents partagés",
// "Projets"}); a name matches exactly, else regardless of case.
Result<std::string> ResolveArvelloFolderPath(rclone::Rclone& rc, const Cancel& cancel,
                                             const std::vector<std::string>& names);
// The folder of `children` called `name`: exactly, else regardless of case;
// null when none is.
const rclone::RcloneItem* findFolderNamed(const std::vector<rclone::RcloneItem>& children, std::string_view name);

// Pure parts of the folder tree.
// The children in a folder answer (three accepted shapes).
Result<std::vector<rclone::RcloneItem>> parseSubFolders(std::string_view body);
// The roots answer, shared roots left out.
Result<std::vector<rclone::RcloneItem>> parseRoots(std::string_view body);
// The "root = " line of the [arvello] section of rclone.conf text.
Result<std::string> rootIDFromConfigText(std::string_view text);

}  // namespace ozmir::platform
