/*
 * Keeps the handlers in a sorted map and runs them by name. The map has no lock, so binding must
 * be finished before other threads look up or call.
 */
#include "bridge/registry.h"

namespace ozmir::bridge {

namespace {
std::string key(std::string_view object, std::string_view method) {
  std::string k(object);
  k += '.';
  k += method;
  return k;
}
}  // namespace

void Registry::add(std::string object, std::string method, Handler handler) {
  // Adding a name again replaces its handler.
  handlers_[key(object, method)] = std::move(handler);
}

const Handler* Registry::find(std::string_view object, std::string_view method) const {
  auto it = handlers_.find(key(object, method));
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [k, _] : handlers_) out.push_back(k);
  return out;
}

std::optional<Outcome> Registry::call(std::string_view object, std::string_view method,
                                      const nlohmann::json& args) const {
  const Handler* h = find(object, method);
  // Kept apart from a method's own failure, which comes back as an Outcome holding a CallError.
  if (!h) return std::nullopt;
  try {
    return (*h)(args);
  } catch (const std::exception& e) {
    // A method that throws is a fault of ours; the page still gets an answer.
    return std::unexpected(CallError{CallError::Kind::Failed, std::string("internal error: ") + e.what()});
  }
}

}  // namespace ozmir::bridge
