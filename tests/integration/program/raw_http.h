#pragma once
// A plain TCP client for the bridge tests that must send what no HTTP
// library sends: a head without its body, a request line without an end, a
// connection that says nothing.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ozmir::test {

class RawConnection {
public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // True once the peer has answered, closed or reset the connection; reads
  // nothing.
  bool heardFrom() const;
  // False once the peer closed or reset the connection.
  bool send(std::string_view data);
  // Sends `total` bytes of filler in blocks; how many went out before the
  // peer stopped taking them.
  std::size_t sendFiller(std::size_t total, char filler);
  // What arrives within `limit` (until the peer closes), at most 64 KiB.
  std::string receive(std::chrono::milliseconds limit);

private:
  int fd_ = -1;
};

// "HTTP/1.1 401 Unauthorized..." -> 401; 0 when the text is no answer.
int statusOf(std::string_view response);

// Resident memory of a process in KiB, from /proc.
long residentKiB(int pid);

}  // namespace ozmir::test
