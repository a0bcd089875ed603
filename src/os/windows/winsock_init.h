#pragma once
// Winsock must be started once per process before any socket call.
#include <winsock2.h>

namespace ozmir::os {

inline bool ensureWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace ozmir::os
