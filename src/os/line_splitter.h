#pragma once
// Splits a byte stream into lines. A line longer than the limit is not lost
// and does not stop the reading: it is cut at the limit (on a UTF-8 character
// boundary) and ends with a marker that says how many bytes were dropped, so
// whoever reads the log sees that something was cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::os {

inline constexpr std::size_t kMaxLineBytes = 512 * 1024;

// The marker that ends a cut line: "…[line truncated: 1234 bytes dropped]".
std::string truncationMarker(std::uint64_t droppedBytes);

class LineSplitter {
public:
  explicit LineSplitter(std::size_t maxLine = kMaxLineBytes) : maxLine_(maxLine) {}

  // Appends every line completed by `chunk` to `lines`, without its "\n"
  // (and without a "\r" before it).
  void feed(std::string_view chunk, std::vector<std::string>& lines);

  // End of stream: the last line when it had no line break.
  std::optional<std::string> finish();

  // The bytes held for the current line, as read (cut lines: the kept part);
  // the splitter forgets them.
  std::string takePending();

  std::uint64_t truncatedLines() const { return truncatedLines_; }

private:
  std::string complete(std::string line);

  std::size_t maxLine_;
  std::string pending_;
  std::uint64_t dropped_ = 0;  // bytes dropped from the current line
  std::uint64_t truncatedLines_ = 0;
};

}  // namespace ozmir::os
