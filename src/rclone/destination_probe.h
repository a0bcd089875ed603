#pragma once
// Before a copy: is the destination missing or empty? Then rclone need not
// check what is already there (--no-check-dest), which saves a listing of
// the whole destination.
#include <chrono>
#include <string>

#include "core/cancel.h"

namespace ozmir::rclone {

class Runner;

// Whether a copy into `dest` may skip checking what is there already. A
// listing that fails, or outlives `limit`, answers no: the copy then checks.
bool checkDestinationEmpty(Runner& runner, const Cancel& cancel, const std::string& dest,
                           std::chrono::milliseconds limit);

}  // namespace ozmir::rclone
