/*
 * Keeps the platform sign-in values behind one lock and hands out copies. Both renewal methods
 * copy the renewer, queue on a second lock and only then look at the values, so a caller that
 * waited sees what the previous renewal stored. The renewer runs without the values lock, which
 * lets it call set or update.
 */
#include "session/session.h"

#include <algorithm>

namespace ozmir::session {

ArvelloInfo Session::values() const {
  std::lock_guard lock(valuesMu_);
  return values_;
}

std::string Session::token() const {
  std::lock_guard lock(valuesMu_);
  return values_.ArvelloToken;
}

bool Session::signedIn() const {
  std::lock_guard lock(valuesMu_);
  return !values_.ArvelloToken.empty();
}

void Session::set(ArvelloInfo values) {
  std::lock_guard lock(valuesMu_);
  values_ = std::move(values);
}

void Session::update(const std::function<void(ArvelloInfo&)>& edit) {
  std::lock_guard lock(valuesMu_);
  // Runs under the values lock, so edit must not call back into this session.
  edit(values_);
}

void Session::setRenewer(Renewer renewer) {
  std::lock_guard lock(valuesMu_);
  renewer_ = std::move(renewer);
}

Session::Renewer Session::renewer() const {
  std::lock_guard lock(valuesMu_);
  return renewer_;
}

Status Session::renewAfterRefusal(const Cancel& cancel, const std::string& stale) {
  auto renew = renewer();
  if (!renew) return fail("the platform refused the sign-in and it cannot be renewed here");
  std::lock_guard renewal(renewalMu_);
  if (token() != stale) return {};  // renewed meanwhile
  return renew(cancel);
}

Status Session::renewIfExpiringSoon(const Cancel& cancel) {
  auto renew = renewer();
  if (!renew) return {};
  std::lock_guard renewal(renewalMu_);
  const ArvelloInfo now = values();
  if (now.ArvelloToken.empty() || now.ArvelloTokenExpiry.isZero()) return {};
  // A lifetime of 3600 s gives a margin of 900 s; 120 s gives 30, raised to 60.
  const auto margin = std::max<std::chrono::seconds>(std::chrono::seconds(60),
                                                      std::chrono::seconds(now.ArvelloExpiresIn / 4));
  if (now.ArvelloTokenExpiry.toSystem() - std::chrono::system_clock::now() > margin) return {};
  return renew(cancel);
}

}  // namespace ozmir::session
