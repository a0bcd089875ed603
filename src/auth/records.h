#pragma once
// The sign-in records the front-end receives, with their JSON keys.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ozmir::auth {

// The verdict on a typed platform address.
struct ValidateResult {
  bool ok = false;     // "ok"
  std::string reason;  // "reason": French text shown as it is
};

// The first wizard step after start. All keys but "step" are left out when
// empty or zero.
struct StartupCheck {
  int Step = 1;                // "step": 1 sign in, 2 choose a source, 3 resume
  int64_t ProviderID = 0;      // "providerID"
  std::string ProviderName;    // "providerName"
  std::string Platform;        // "platform"
  int64_t SeenPending = 0;     // "seenPending": files "seen" + folders "pending"
};

void to_json(nlohmann::json& j, const ValidateResult& r);
void to_json(nlohmann::json& j, const StartupCheck& c);

}  // namespace ozmir::auth
