/*
 * Cuts a byte stream into lines across chunks of any size. feed collects the current line in
 * pending_, which does not grow past maxLine_; once a line is too long, dropped_ counts the rest
 * until its line break. complete turns that state into the finished line.
 */
#include "os/line_splitter.h"

#include <fmt/format.h>

namespace ozmir::os {

std::string truncationMarker(std::uint64_t droppedBytes) {
  return fmt::format("\u2026[line truncated: {} bytes dropped]", droppedBytes);
}

namespace {
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of `kept` to keep when the line goes on with `next`, so that the
// cut does not fall inside a UTF-8 sequence.
std::size_t utf8Cut(std::string_view kept, char next) {
  std::size_t cut = kept.size();
  if (!isContinuation(next)) return cut;
  // Step back over at most three continuation bytes, then over their lead byte. If `next` starts a
  // character, the cut is already clean.
  for (int i = 0; i < 3 && cut > 0 && isContinuation(kept[cut - 1]); ++i) --cut;
  if (cut > 0 && (static_cast<unsigned char>(kept[cut - 1]) & 0xC0) == 0xC0) --cut;
  return cut;
}
}  // namespace

std::string LineSplitter::complete(std::string line) {
  // In a cut line the last kept byte did not stand before the line break, so a "\r" there is
  // content.
  if (!line.empty() && line.back() == '\r' && dropped_ == 0) line.pop_back();
  if (dropped_ > 0) {
    line += truncationMarker(dropped_);
    ++truncatedLines_;
    dropped_ = 0;
  }
  return line;
}

void LineSplitter::feed(std::string_view chunk, std::vector<std::string>& lines) {
  while (!chunk.empty()) {
    std::size_t nl = chunk.find('\n');
    std::string_view part = nl == std::string_view::npos ? chunk : chunk.substr(0, nl);
    if (dropped_ > 0) {
      dropped_ += part.size();
    } else if (pending_.size() + part.size() <= maxLine_) {
      pending_.append(part);
    } else {
      std::size_t room = maxLine_ - pending_.size();
      pending_.append(part.substr(0, room));
      std::size_t keep = utf8Cut(pending_, part[room]);
      // With a limit of 4, "abc" pending and "€x" arriving, room is 1 and only the first byte of
      // "€" fits. keep falls back to 3, and dropped_ is (4 - 3) + (4 - 1) = 4: three bytes of "€"
      // and the "x".
      dropped_ = (pending_.size() - keep) + (part.size() - room);
      pending_.resize(keep);
    }
    if (nl == std::string_view::npos) return;
    lines.push_back(complete(std::move(pending_)));
    pending_.clear();
    chunk.remove_prefix(nl + 1);
  }
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty() && dropped_ == 0) return std::nullopt;
  std::string line = complete(std::move(pending_));
  pending_.clear();
  return line;
}

std::string LineSplitter::takePending() {
  std::string p = std::move(pending_);
  pending_.clear();
  // No marker is added and truncatedLines_ is not raised; the next feed starts a new line.
  dropped_ = 0;
  return p;
}

}  // namespace ozmir::os
