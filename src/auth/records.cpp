/*
 * Converts the sign-in records to JSON through to_json overloads, which nlohmann finds by
 * argument-dependent lookup, so they must stay in the records' namespace.
 */
#include "auth/records.h"

namespace ozmir::auth {

void to_json(nlohmann::json& j, const ValidateResult& r) { j = nlohmann::json{{"ok", r.ok}, {"reason", r.reason}}; }

void to_json(nlohmann::json& j, const StartupCheck& c) {
  j = nlohmann::json{{"step", c.Step}};
  if (c.ProviderID != 0) j["providerID"] = c.ProviderID;
  if (!c.ProviderName.empty()) j["providerName"] = c.ProviderName;
  if (!c.Platform.empty()) j["platform"] = c.Platform;
  if (c.SeenPending != 0) j["seenPending"] = c.SeenPending;
}

}  // namespace ozmir::auth
