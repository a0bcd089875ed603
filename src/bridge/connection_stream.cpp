/*
 * Meters what one connection may take from its socket. Bytes count into received_ as they leave
 * the socket, and reading stops at allowed_, which covers the head until headRead resets it for
 * the body. Small reads pass through buffer_, so received_ can run ahead of what the caller has
 * consumed. Writes are unbuffered, and drain comes last.
 */
#include "bridge/connection_stream.h"

#include <algorithm>
#include <cstring>

#include "bridge/limits.h"
#include "os/socket_wait.h"

namespace ozmir::bridge {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a refused sender may still push before the connection is closed on
// it, and how long a quiet one is waited for.
constexpr auto kDrainTime = milliseconds(1000);
constexpr auto kDrainQuiet = milliseconds(250);
constexpr std::size_t kDrainBytes = std::size_t(8) << 20;
}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, Timeouts timeouts)
    : sock_(sock), timeouts_(timeouts), headDeadline_(Clock::now() + kHeaderTime), allowed_(kMaxHeaderBytes) {}

void ConnectionStream::headRead(std::size_t bodyBytes) {
  headDone_ = true;
  // Body bytes may already lie in the buffer and must count towards the body. With 4096 received
  // and 500 consumed, a body limit of 1000 sets allowed_ to 1500, and no more is taken from the
  // socket.
  const std::size_t consumed = received_ - (bufferEnd_ - bufferStart_);
  allowed_ = consumed + bodyBytes;
}

milliseconds ConnectionStream::readWait() const {
  if (headDone_) return timeouts_.read;
  auto left = std::chrono::duration_cast<milliseconds>(headDeadline_ - Clock::now());
  // Past the deadline the remainder is negative; clamped to zero, it makes is_readable refuse
  // without waiting.
  return std::clamp(left, milliseconds(0), timeouts_.read);
}

bool ConnectionStream::is_readable() const {
  if (bufferStart_ < bufferEnd_) return true;
  auto wait = readWait();
  return wait.count() > 0 && os::waitSocketReadable(sock_, wait);
}

bool ConnectionStream::is_writable() const { return os::waitSocketWritable(sock_, timeouts_.write); }

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (size == 0) return 0;
  if (bufferStart_ < bufferEnd_) {
    std::size_t n = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(ptr, buffer_.data() + bufferStart_, n);
    bufferStart_ += n;
    return static_cast<ssize_t>(n);
  }
  // This test also keeps the subtraction below from wrapping, as received_ may exceed allowed_
  // after headRead.
  if (received_ >= allowed_ || !is_readable()) return -1;
  const std::size_t room = allowed_ - received_;
  // Large reads (a body) go straight to the caller; small ones (the line
  // reader asks for one byte at a time) are served from the buffer.
  if (size >= buffer_.size()) {
    ssize_t n = httplib::detail::read_socket(sock_, ptr, std::min(size, room), 0);
    if (n > 0) received_ += static_cast<std::size_t>(n);
    return n;
  }
  ssize_t n = httplib::detail::read_socket(sock_, buffer_.data(), std::min(buffer_.size(), room), 0);
  if (n <= 0) return n;
  received_ += static_cast<std::size_t>(n);
  bufferStart_ = 0;
  bufferEnd_ = static_cast<std::size_t>(n);
  // Recurses once only: the buffer now holds at least one byte.
  return read(ptr, size);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Each partial send waits afresh, so the write timeout bounds a stall, not the whole answer.
    if (!is_writable()) return -1;
    ssize_t n = httplib::detail::send_socket(sock_, ptr + done, size - done, 0);
    if (n < 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

void ConnectionStream::drain() {
  // Ending our side first tells the peer that the answer is complete. The loop overwrites buffer_
  // without updating its indexes, so nothing may be read through the stream afterwards.
  os::shutdownSocketWrites(sock_);
  const auto until = Clock::now() + kDrainTime;
  std::size_t thrownAway = 0;
  while (thrownAway < kDrainBytes) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !os::waitSocketReadable(sock_, std::min(left, kDrainQuiet))) return;
    ssize_t n = httplib::detail::read_socket(sock_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) return;
    thrownAway += static_cast<std::size_t>(n);
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  os::socketAddress(sock_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  os::socketAddress(sock_, false, ip, port);
}

}  // namespace ozmir::bridge
