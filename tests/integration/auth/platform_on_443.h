#pragma once
// A demo platform on 127.0.0.1:443, for tests of what only works on the
// platform's standard port (the address check probes https://HOST/ and
// cannot be given a port). Link oz_platform_on_443.
//
// Tests of one ctest run may run side by side (ctest -j): every test that
// needs port 443 must go through startPlatformOn443, which holds an
// exclusive lock on /tmp/ozmir-port-443.lock for as long as the returned
// object lives, so two such tests never overlap. When the port is taken by
// another program or cannot be bound (not root), the test is skipped:
//
//   std::string skip;
//   auto p = startPlatformOn443(skip);
//   if (!skip.empty()) GTEST_SKIP() << skip;
//   ASSERT_TRUE(p) << p.error().message();
//   ScopedCaBundle trust((*p)->platform->caFile());
//   ... host "127.0.0.1" ...
#include <memory>
#include <string>

#include "core/result.h"
#include "demo_platform_harness.h"

namespace ozmir::test {

// Exclusive use of port 443 among the tests on this machine.
class Port443Lock {
public:
  Port443Lock();  // waits for the lock
  ~Port443Lock();
  Port443Lock(const Port443Lock&) = delete;
  Port443Lock& operator=(const Port443Lock&) = delete;

private:
  int fd_ = -1;
};

struct PlatformOn443 {
  Port443Lock lock;  // declared first: released after the platform has ended
  std::unique_ptr<DemoPlatform> platform;
};

// Takes the lock, checks that 127.0.0.1:443 can be bound and starts the
// demo platform there. When the port cannot be had, `skip` says why and the
// result is an error; `skip` stays empty for other failures.
Result<std::unique_ptr<PlatformOn443>> startPlatformOn443(std::string& skip, DemoPlatformOptions options = {});

}  // namespace ozmir::test
