/*
 * Translates a display name into its provider kind through the core table, looking the name up
 * untrimmed.
 */
#include "sources/external_providers.h"

#include "core/providers.h"

namespace ozmir::sources {

Result<std::string> providerKind(const std::string& displayName) {
  const auto& table = core::providerKindByName();
  auto it = table.find(displayName);
  if (it == table.end()) return failf("unsupported provider: {}", displayName);
  return it->second;
}

}  // namespace ozmir::sources
