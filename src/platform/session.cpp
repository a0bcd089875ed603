#include "platform/session.h"

namespace ozmir::platform {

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
  edit(values_);
}

}  // namespace ozmir::platform
