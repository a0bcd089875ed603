#pragma once
// What the plain benchmark drivers share: their settings from the
// environment and a hard time limit.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace ozmir::bench {

inline int64_t envInt(const char* name, int64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : dflt;
}

// Calls `expired` (which must not return) when the run takes longer than
// `seconds`: a stuck import must not hold the machine for hours.
inline void startTimeLimit(int64_t seconds, std::function<void(const std::string&)> expired) {
  std::thread([seconds, expired = std::move(expired)] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    expired("time limit of " + std::to_string(seconds) + " s reached");
  }).detach();
}

}  // namespace ozmir::bench
