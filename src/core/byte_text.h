#pragma once
// Sizes as people read them.
#include <cstdint>
#include <string>

namespace ozmir::core {

// 1536 -> "1.5 KB" (powers of 1024, one decimal).
std::string byteText(int64_t bytes);

}  // namespace ozmir::core
