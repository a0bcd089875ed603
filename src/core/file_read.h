#pragma once
// Reading a file of the program's own (a mapping, a list kept between runs)
// whole, with a bound: a file no real use makes that large is refused with a
// clear message rather than loaded into memory.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::core {

// The file's bytes; an error when it cannot be read or holds more than
// `limit` bytes (`what` names it in the message: "the user mapping file").
Result<std::string> readFileAtMost(const std::filesystem::path& file, std::size_t limit, std::string_view what);

}  // namespace ozmir::core
