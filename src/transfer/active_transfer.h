#pragma once
// Marks a provider's transfer active for as long as the object lives, so the
// marker is cleared on every way out of a copy.
#include <cstdint>

#include "rclone/rclone.h"

namespace ozmir::transfer {

class ActiveTransferMark {
public:
  ActiveTransferMark(rclone::Rclone& rc, int64_t providerID) : rc_(rc), providerID_(providerID) {
    rc_.setTransferActive(providerID_, true);
  }
  ~ActiveTransferMark() { rc_.setTransferActive(providerID_, false); }
  ActiveTransferMark(const ActiveTransferMark&) = delete;
  ActiveTransferMark& operator=(const ActiveTransferMark&) = delete;

private:
  rclone::Rclone& rc_;
  int64_t providerID_;
};

}  // namespace ozmir::transfer
