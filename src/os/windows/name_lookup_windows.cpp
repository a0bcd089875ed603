#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/name_lookup.h"
#include "os/windows/winsock_init.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;

Status resolveHostName(const std::string& name) {
  if (!ensureWinsock()) return failf("lookup {}: Winsock could not start", name);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  int rc = GetAddrInfoW(toWide(name).c_str(), nullptr, &hints, &found);
  if (rc != 0) return failf("lookup {}: {}", name, lastErrorText(static_cast<DWORD>(rc)));
  FreeAddrInfoW(found);
  return {};
}

}  // namespace ozmir::os
