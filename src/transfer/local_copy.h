#pragma once
// Pieces of the local copies shared by the first import and the resume.
#include <chrono>
#include <string>
#include <vector>

namespace ozmir::rclone {
class Rclone;
}

namespace ozmir::transfer {

class LocalRunTracker;

// "1h2m3s" of whole seconds, zero units left out; "0s" for nothing.
std::string formatElapsed(std::chrono::steady_clock::duration d);
// "[transfer] run summary: ..." with the live counters.
void logRunSummary(rclone::Rclone& rc);
// The "[rclone][DIAG]" lines of one root run.
void logParseSummary(rclone::Rclone& rc, const std::string& localRoot, const LocalRunTracker& tracker);

}  // namespace ozmir::transfer
