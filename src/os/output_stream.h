#pragma once
// The reading end of a child's output pipe.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/result.h"
#include "os/line_splitter.h"

namespace ozmir::os {

// A pipe handle of the platform (a file descriptor, or a Windows HANDLE).
using NativeHandle = std::intptr_t;

class OutputStream {
public:
  // `pace` above zero: after a read that emptied the pipe, the next one
  // waits that long (see ProcessSpec::outputPace).
  explicit OutputStream(NativeHandle h, std::chrono::milliseconds pace = {}) : handle_(h), pace_(pace) {}
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // The next line without its line break; nothing at the end of the stream.
  // Lines longer than kMaxLineBytes come cut, with truncationMarker() at
  // their end. One reader per stream.
  Result<std::optional<std::string>> readLine();

  // Everything left in the stream, as written (no line limit).
  Result<std::string> readAll();

  // How many lines were cut so far.
  std::uint64_t truncatedLines() const { return splitter_.truncatedLines(); }

private:
  // Reads what is available into the splitter; false at the end of stream.
  Result<bool> fill();

  NativeHandle handle_;
  std::chrono::milliseconds pace_;
  bool drained_ = false;  // the last read took less than it asked for
  LineSplitter splitter_;
  std::deque<std::string> ready_;
  bool eof_ = false;
};

// The pipe size asked for a paced stream: a second of rclone's log at a few
// thousand files a second, so a pause never makes the writer wait.
inline constexpr std::size_t kPacedPipeBytes = 1 << 20;

namespace detail {
// Platform reads: bytes read, 0 at the end of the stream.
Result<std::size_t> readPipe(NativeHandle h, char* buf, std::size_t n);
void closePipe(NativeHandle h);
}  // namespace detail

}  // namespace ozmir::os
