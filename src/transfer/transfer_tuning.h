#pragma once
// How the importer runs rclone's copies, as the start-up's settings say.
#include <string>

namespace ozmir::transfer {

struct TransferTuning {
  std::string logLevel;  // rclone's --log-level
  int transfers = 0;     // files copied at once; also the cloud folder batches' width
  int checkers = 0;      // as the run summary reports them
};

}  // namespace ozmir::transfer
