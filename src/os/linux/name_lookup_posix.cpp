/*
 * Tests whether a host name resolves, in IPv4 or IPv6; the addresses are freed unread and only
 * success or the resolver's error text is returned.
 */
#include <netdb.h>
#include <sys/socket.h>

#include "os/name_lookup.h"

namespace ozmir::os {

Status resolveHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) return failf("lookup {}: {}", name, gai_strerror(rc));
  ::freeaddrinfo(found);
  return {};
}

}  // namespace ozmir::os
