// The cloud sources offered to the user, by display name and kind.
#include "core/providers.h"
#include "core/text.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

std::vector<std::string> Rclone::ExternalProviders() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : core::providerKindByName()) names.push_back(name);
  return names;  // the table is ordered by name
}

std::vector<std::string> Rclone::ListExternalProviders() { return ExternalProviders(); }

std::map<std::string, std::string> Rclone::ExternalProviderMap() { return core::providerKindByName(); }

Result<std::string> Rclone::GetProviderBackendName(const std::string& displayName) {
  const auto& table = core::providerKindByName();
  auto it = table.find(displayName);
  if (it == table.end()) return failf("unsupported provider: {}", displayName);
  return it->second;
}

}  // namespace ozmir::rclone
