#pragma once
// The cloud sources offered to the user, by display name.
#include <string>

#include "core/result.h"

namespace ozmir::sources {

// The kind of the cloud source the page names by its display name
// ("Google Drive" -> "gdrive"); fails for a name that is not offered.
Result<std::string> providerKind(const std::string& displayName);

}  // namespace ozmir::sources
