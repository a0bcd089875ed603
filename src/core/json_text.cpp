#include "core/json_text.h"

#include <nlohmann/json.hpp>

namespace ozmir::core {

void appendJsonString(std::string& out, std::string_view s) {
  // Most names need nothing: plain printable ASCII goes through as is; the
  // rest takes the library's path, which knows every escape and replacement.
  bool plain = true;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
constexpr size_t kPieceBytes = size_t{1} << 20;
}  // namespace

PiecedText::PiecedText(std::string whole) { pieces_.push_back(std::move(whole)); }

std::string& PiecedText::tail() {
  if (pieces_.empty() || pieces_.back().size() >= kPieceBytes) {
    pieces_.emplace_back();
    // Room for the row that crosses the mark, so the piece is not regrown.
    pieces_.back().reserve(kPieceBytes + kPieceBytes / 8);
  }
  return pieces_.back();
}

size_t PiecedText::size() const {
  size_t n = 0;
  for (const auto& p : pieces_) n += p.size();
  return n;
}

std::string PiecedText::joined() const {
  std::string out;
  out.reserve(size());
  for (const auto& p : pieces_) out += p;
  return out;
}

}  // namespace ozmir::core
