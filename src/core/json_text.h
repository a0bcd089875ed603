#pragma once
// JSON text written straight into strings, for replies of a million rows
// where building a JSON value per row costs more than the rows themselves.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::core {

// Appends `s` as a JSON string literal, exactly as nlohmann::json writes it
// with `error_handler_t::replace`: quotes, backslashes and control
// characters escaped, other UTF-8 as is, bytes that are not UTF-8 replaced.
void appendJsonString(std::string& out, std::string_view s);

// Text kept in pieces of about a mebibyte. A reply of a million rows grows
// without copying what it already holds (a single string copies all of it at
// every doubling and touches twice its size of fresh memory), and goes out
// piece by piece.
class PiecedText {
public:
  PiecedText() = default;
  PiecedText(std::string whole);

  // The piece to append to: a fresh one once the last has reached its size.
  std::string& tail();
  size_t size() const;
  const std::vector<std::string>& pieces() const { return pieces_; }
  std::string joined() const;

private:
  std::vector<std::string> pieces_;
};

}  // namespace ozmir::core
