#pragma once
// One connection to the bridge as cpp-httplib reads it. The library itself
// reads a request line or a header line of any length into memory and gives
// a slow sender all the time it wants; this stream stops a request whose
// head outgrows kMaxHeaderBytes or kHeaderTime, and a body beyond its limit.
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>

namespace ozmir::bridge {

class ConnectionStream final : public httplib::Stream {
public:
  struct Timeouts {
    std::chrono::milliseconds read{30000};
    std::chrono::milliseconds write{30000};
  };
  ConnectionStream(socket_t sock, Timeouts timeouts);

  // The head was read: from now on at most `bodyBytes` more are read, with
  // no overall deadline.
  void headRead(std::size_t bodyBytes);
  // Reads and throws away what the peer still sends, for a short while, so
  // that closing does not reset the connection before the answer arrived.
  void drain();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

private:
  std::chrono::milliseconds readWait() const;

  socket_t sock_;
  Timeouts timeouts_;
  std::chrono::steady_clock::time_point headDeadline_;
  bool headDone_ = false;
  std::size_t received_ = 0;  // bytes taken from the socket
  std::size_t allowed_ = 0;   // bytes that may be taken in all
  std::array<char, 4096> buffer_{};
  std::size_t bufferStart_ = 0, bufferEnd_ = 0;
};

}  // namespace ozmir::bridge
