#pragma once
#include <cstdint>

namespace ozmir::sources {

// The files and folders of the chosen source, as last counted.
struct SourceTotals {
  int64_t files = 0;
  int64_t folders = 0;
};

}  // namespace ozmir::sources
