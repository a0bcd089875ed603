#pragma once
// The command's progress: one line of files, bytes, rate and time left,
// redrawn in place on a terminal, written as plain lines otherwise.
#include <cstdint>
#include <string>

#include "core/byte_text.h"

namespace ozmir::app {

struct ProgressFigures {
  int64_t filesDone = 0, filesTotal = 0;
  int64_t failed = 0;
  int64_t bytesDone = 0, bytesTotal = 0;
  double seconds = 0;  // since the copy began
};

// "120/500 files, 1 failed, 12.0 MB/40.0 MB, 2.0 MB/s, 14 s left". The rate
// and time left are left out until something was sent.
std::string progressLine(const ProgressFigures& f);

using core::byteText;

// 75 -> "1 min 15 s", 3700 -> "1 h 01 min".
std::string durationText(int64_t seconds);

}  // namespace ozmir::app
