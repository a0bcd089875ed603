/*
 * Holds the switches of the demo platform, changes them from JSON and hands them to request
 * handlers. A change is parsed into a copy of the current values, and the copy replaces them only
 * when every key was accepted, so readers see either the old set or the new one. Readers get their
 * own copy through snapshot(), while takeFault() edits the shared list in place to count hits.
 * Values and the shutdown flag have separate mutexes, so a request waiting in pause() doesn't
 * block the switches.
 */
#include "behaviour.h"

#include <fmt/format.h>

namespace ozmir::demo {
namespace {

using nlohmann::json;

// Tests the JSON type, not the value: 3 passes, while 3.0 and "3" are refused. `key` only serves
// the error text.
Result<int64_t> wholeNumber(const json& v, std::string_view key) {
  if (!v.is_number_integer()) return failf("{} must be a whole number", key);
  return v.get<int64_t>();
}

Result<bool> boolean(const json& v, std::string_view key) {
  if (!v.is_boolean()) return failf("{} must be true or false", key);
  return v.get<bool>();
}

// Keys may come in any order, so the missing prefix can only be noticed after the loop. Keys left
// out keep the defaults of Fault: {"prefix": "/api", "status": 503} has no delay and hits without
// limit.
Result<Fault> parseFault(const json& j) {
  if (!j.is_object()) return fail("each fault must be an object");
  Fault f;
  for (const auto& [key, v] : j.items()) {
    if (key == "prefix") {
      // The empty test must come before the look at the first character.
      if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>()[0] != '/')
        return fail("fault prefix must be a path starting with /");
      f.prefix = v.get<std::string>();
    } else if (key == "status") {
      f.status = static_cast<int>(OZ_TRY(wholeNumber(v, "fault status")));
      // 0 passes as "no replacement status"; anything else has to lie in 100 to 599.
      if (f.status != 0 && (f.status < 100 || f.status > 599)) return failf("fault status {} is not an HTTP status", f.status);
    } else if (key == "delay_ms") {
      f.delayMs = static_cast<int>(OZ_TRY(wholeNumber(v, "fault delay_ms")));
      if (f.delayMs < 0 || f.delayMs > 600000) return fail("fault delay_ms must be 0 to 600000");
    } else if (key == "times") {
      f.times = static_cast<int>(OZ_TRY(wholeNumber(v, "fault times")));
      if (f.times < 0) return fail("fault times must not be negative");
    } else {
      return failf("unknown fault key {}", key);
    }
  }
  if (f.prefix.empty()) return fail("a fault needs a prefix");
  return f;
}

// Merges into `scope`: a key that is left out keeps its value, and null clears it. {"used": null}
// therefore leaves the quota alone.
Status applyScope(const json& j, std::string_view name, QuotaScope& scope) {
  if (!j.is_object()) return failf("quotas.{} must be an object", name);
  for (const auto& [key, v] : j.items()) {
    if (key != "quota" && key != "used") return failf("unknown key quotas.{}.{}", name, key);
    // The check above leaves just two possible keys, so whatever isn't "quota" is "used" here.
    std::optional<int64_t>& slot = key == "quota" ? scope.quota : scope.used;
    if (v.is_null()) slot.reset();
    else slot = OZ_TRY(wholeNumber(v, fmt::format("quotas.{}.{}", name, key)));
  }
  return {};
}

// Applies `change` to `v`; the caller keeps `v` only when this succeeds.
Status applyTo(const json& change, BehaviourValues& v) {
  if (!change.is_object()) return fail("the change must be a JSON object");
  for (const auto& [key, val] : change.items()) {
    if (key == "faults") {
      if (!val.is_array()) return fail("faults must be an array");
      // Unlike the quota scopes, the list isn't merged, so an empty array removes all faults.
      v.faults.clear();
      for (const auto& f : val) v.faults.push_back(OZ_TRY(parseFault(f)));
    } else if (key == "quotas") {
      if (!val.is_object()) return fail("quotas must be an object");
      for (const auto& [scope, sv] : val.items()) {
        if (scope == "platform") OZ_CHECK(applyScope(sv, scope, v.platformQuota));
        else if (scope == "user") OZ_CHECK(applyScope(sv, scope, v.userQuota));
        else if (scope == "folder") OZ_CHECK(applyScope(sv, scope, v.folderQuota));
        else return failf("unknown quota scope {}", scope);
      }
    } else if (key == "account") {
      if (!val.is_object()) return fail("account must be an object");
      for (const auto& [ak, av] : val.items()) {
        if (ak == "role") v.role = static_cast<int>(OZ_TRY(wholeNumber(av, "account.role")));
        else if (ak == "can_admin") v.canAdmin = OZ_TRY(boolean(av, "account.can_admin"));
        else return failf("unknown key account.{}", ak);
      }
    } else if (key == "token_lifetime") {
      v.tokenLifetimeSeconds = static_cast<int>(OZ_TRY(wholeNumber(val, key)));
      if (v.tokenLifetimeSeconds <= 0) return fail("token_lifetime must be positive");
    } else if (key == "refresh_without_refresh_token") {
      v.refreshWithoutRefreshToken = OZ_TRY(boolean(val, key));
    } else if (key == "auto_approve") {
      v.autoApprove = OZ_TRY(boolean(val, key));
    } else if (key == "page_size") {
      v.pageSize = static_cast<int>(OZ_TRY(wholeNumber(val, key)));
      if (v.pageSize <= 0) return fail("page_size must be positive");
    } else {
      return failf("unknown key {}", key);
    }
  }
  return {};
}

json scopeJSON(const QuotaScope& s) {
  return {{"quota", s.quota ? json(*s.quota) : json(nullptr)}, {"used", s.used ? json(*s.used) : json(nullptr)}};
}

}  // namespace

Status Behaviour::apply(const json& change) {
  // Works on a private copy, so an error halfway through the change leaves values_ as it was.
  BehaviourValues next = snapshot();
  OZ_CHECK(applyTo(change, next));
  std::lock_guard lock(valuesMu_);
  values_ = std::move(next);
  return {};
}

// Returns a copy made under the lock, so callers can read it at leisure while other threads change
// the values.
BehaviourValues Behaviour::snapshot() const {
  std::lock_guard lock(valuesMu_);
  return values_;
}

// Uses the keys that apply() reads, so the output can be sent back as a change. `times` shows the
// hits that remain, not the number first set.
json Behaviour::toJSON() const {
  BehaviourValues v = snapshot();
  json faults = json::array();
  for (const auto& f : v.faults)
    faults.push_back({{"prefix", f.prefix}, {"status", f.status}, {"delay_ms", f.delayMs}, {"times", f.times}});
  return {
      {"faults", faults},
      {"quotas", {{"platform", scopeJSON(v.platformQuota)}, {"user", scopeJSON(v.userQuota)}, {"folder", scopeJSON(v.folderQuota)}}},
      {"account", {{"role", v.role}, {"can_admin", v.canAdmin}}},
      {"token_lifetime", v.tokenLifetimeSeconds},
      {"refresh_without_refresh_token", v.refreshWithoutRefreshToken},
      {"auto_approve", v.autoApprove},
      {"page_size", v.pageSize},
  };
}

// List order decides: with "/api" ahead of "/api/quotas", the first takes requests for both. The
// match is on plain text, so "/api/quota" also hits "/api/quotas".
std::optional<Fault> Behaviour::takeFault(std::string_view path) {
  std::lock_guard lock(valuesMu_);
  for (auto it = values_.faults.begin(); it != values_.faults.end(); ++it) {
    if (!path.starts_with(it->prefix)) continue;
    // Copied first because the erase below would leave `it` dangling. With times 2, the first hit
    // leaves 1 and the second removes the entry; times 0 skips the count and stays.
    Fault hit = *it;
    // A counted fault disappears after its last hit.
    if (it->times > 0 && --it->times == 0) values_.faults.erase(it);
    return hit;
  }
  return std::nullopt;
}

void Behaviour::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(pauseMu_);
  // The wait releases pauseMu_, so many requests can pause at once and shutdown() can still get
  // in. The predicate ignores spurious wakeups and returns at once if stopping_ is already set.
  pauseCv_.wait_for(lock, delay, [this] { return stopping_; });
}

void Behaviour::shutdown() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wakeup between testing the
    // flag and going to sleep.
    std::lock_guard lock(pauseMu_);
    stopping_ = true;
  }
  pauseCv_.notify_all();
}

}  // namespace ozmir::demo
