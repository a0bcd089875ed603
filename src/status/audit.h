#pragma once
// Audit lines: every catalogue status change that touches rows is logged as
// "[AUDIT] " followed by what changed.
#include <source_location>
#include <utility>

#include "core/logger.h"

namespace ozmir::status {

template <typename... A>
void auditLine(const std::source_location& where, fmt::format_string<A...> format, A&&... values) {
  log::write(where, "[AUDIT] " + fmt::format(format, std::forward<A>(values)...));
}

}  // namespace ozmir::status

// The audit line with the caller's file and line.
#define OZ_AUDIT(...) ::ozmir::status::auditLine(std::source_location::current(), __VA_ARGS__)
