#pragma once
// The switches that make the demo platform misbehave on purpose or answer
// with chosen values. Set at start from the command line and at run time
// through POST /__control, both as the same JSON change:
//
//   {"faults": [{"prefix": "/api/quotas", "status": 503, "delay_ms": 0, "times": 1}],
//    "quotas": {"platform": {"quota": 1000, "used": 10}, "user": {...}, "folder": {...}},
//    "account": {"role": 3, "can_admin": true},
//    "token_lifetime": 3600, "refresh_without_refresh_token": false,
//    "auto_approve": true, "page_size": 50}
//
// Every key is optional; "faults" replaces the whole list; a quota or used
// value of null means "none" (quota) or "the storage's real size" (used).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::demo {

struct Fault {
  std::string prefix;  // "prefix": request paths starting with it
  int status = 0;      // "status": answered instead of the real one; 0 = none
  int delayMs = 0;     // "delay_ms": wait before answering
  int times = 0;       // "times": how many requests it hits; 0 = all
};

struct QuotaScope {
  std::optional<int64_t> quota;  // "quota"
  std::optional<int64_t> used;   // "used"
};

struct BehaviourValues {
  std::vector<Fault> faults;
  QuotaScope platformQuota, userQuota, folderQuota;  // "quotas": "platform", "user", "folder"
  int role = 3;                             // "account": "role"
  bool canAdmin = true;                     // "account": "can_admin"
  int tokenLifetimeSeconds = 3600;          // "token_lifetime"
  bool refreshWithoutRefreshToken = false;  // "refresh_without_refresh_token"
  bool autoApprove = false;                 // "auto_approve"
  int pageSize = 50;                        // "page_size"
};

class Behaviour {
public:
  // Checks the whole change first; applies nothing when any part is wrong.
  Status apply(const nlohmann::json& change);
  BehaviourValues snapshot() const;
  nlohmann::json toJSON() const;
  // The first fault whose prefix starts `path`, counting the hit.
  std::optional<Fault> takeFault(std::string_view path);
  // Waits for an injected delay; ends early when the platform shuts down.
  void pause(std::chrono::milliseconds delay);
  void shutdown();

private:
  std::mutex pauseMu_;  // guards stopping_
  std::condition_variable pauseCv_;
  bool stopping_ = false;

  mutable std::mutex valuesMu_;  // guards values_
  BehaviourValues values_;
};

}  // namespace ozmir::demo
