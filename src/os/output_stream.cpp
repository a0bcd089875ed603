/*
 * Turns a child's output pipe into lines or one string. Line reads pass chunks through the
 * splitter into a queue; a full read empties queue and splitter, then takes the pipe's remaining
 * bytes unsplit.
 */
#include "os/output_stream.h"

#include <array>
#include <thread>
#include <vector>

namespace ozmir::os {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}

OutputStream::~OutputStream() { detail::closePipe(handle_); }

Result<bool> OutputStream::fill() {
  if (drained_ && pace_.count() > 0) std::this_thread::sleep_for(pace_);
  std::array<char, kReadChunk> buf;
  std::size_t n = OZ_TRY(detail::readPipe(handle_, buf.data(), buf.size()));
  if (n == 0) return false;
  // A short read means the pipe was emptied: with a pace set, 100 of 65536 bytes makes the next
  // call sleep first, a full chunk does not.
  drained_ = n < buf.size();
  std::vector<std::string> lines;
  splitter_.feed(std::string_view(buf.data(), n), lines);
  for (auto& l : lines) ready_.push_back(std::move(l));
  return true;
}

Result<std::optional<std::string>> OutputStream::readLine() {
  while (ready_.empty() && !eof_) {
    bool more = OZ_TRY(fill());
    if (!more) {
      eof_ = true;
      // Text after the last line feed still counts as a line.
      if (auto last = splitter_.finish()) ready_.push_back(std::move(*last));
    }
  }
  if (ready_.empty()) return std::optional<std::string>();
  std::string line = std::move(ready_.front());
  ready_.pop_front();
  return std::optional<std::string>(std::move(line));
}

Result<std::string> OutputStream::readAll() {
  std::string all;
  for (auto& l : ready_) {
    all += l;
    all += '\n';
  }
  ready_.clear();
  // The unfinished line follows the queued ones and precedes new bytes, keeping stream order.
  all += splitter_.takePending();
  if (eof_) return all;
  std::array<char, kReadChunk> buf;
  for (;;) {
    std::size_t n = OZ_TRY(detail::readPipe(handle_, buf.data(), buf.size()));
    if (n == 0) break;
    all.append(buf.data(), n);
  }
  eof_ = true;
  return all;
}

}  // namespace ozmir::os
