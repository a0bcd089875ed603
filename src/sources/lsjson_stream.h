#pragma once
// rclone lsjson output read as it arrives: rclone 1.60 writes "[", then one
// element per line (each but the last followed by ","), then "]". The reader
// decodes one element at a time so a listing of a large drive is counted
// while it runs and never held as one text.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::sources {

class LsjsonStream {
public:
  // The next output line; nothing at the end of the output.
  using NextLine = std::function<Result<std::optional<std::string>>()>;
  explicit LsjsonStream(NextLine next) : next_(std::move(next)) {}

  // Reads up to the opening "[".
  Status start();
  // The next element, or nothing after the closing "]". Fails on an element
  // that is not a JSON object and on output that ends before the "]".
  Result<std::optional<nlohmann::json>> next();

private:
  Result<std::optional<std::string>> nextNonBlank();

  NextLine next_;
  std::optional<std::string> pending_;  // text after "[" on the opening line
  bool ended_ = false;
};

// A whole lsjson output already read: its elements, each a JSON object.
Result<std::vector<nlohmann::json>> parseLsjsonArray(const std::string& output);

}  // namespace ozmir::sources
