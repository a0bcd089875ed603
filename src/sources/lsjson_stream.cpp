/*
 * Turns rclone's line-by-line listing into JSON objects, one for each call. start() has to run
 * before next(), because it strips the opening bracket. Both take their lines from nextNonBlank(),
 * which hands out text held back in pending_ before it asks the source for more. parseLsjsonArray
 * does the same job on output already read in full.
 */
#include "sources/lsjson_stream.h"

#include "core/text.h"

namespace ozmir::sources {

Result<std::optional<std::string>> LsjsonStream::nextNonBlank() {
  if (pending_) {
    auto line = std::move(*pending_);
    pending_.reset();
    return line;
  }
  for (;;) {
    auto line = OZ_TRY(next_());
    if (!line) return std::nullopt;
    std::string t = trimSpace(*line);
    if (!t.empty()) return t;
  }
}

Status LsjsonStream::start() {
  auto line = OZ_TRY(nextNonBlank());
  if (!line) return fail("no output");
  if (!line->starts_with("[")) return failf("expected \"[\" at the start of the listing, got {}", quote(line->substr(0, 80)));
  std::string rest = trimSpace(std::string_view(*line).substr(1));
  // For an empty listing "[]" this holds "]", so the first next() reports the end.
  if (!rest.empty()) pending_ = rest;
  return {};
}

Result<std::optional<nlohmann::json>> LsjsonStream::next() {
  if (ended_) return std::nullopt;
  auto line = OZ_TRY(nextNonBlank());
  if (!line) return fail("the listing ended before its closing \"]\"");
  std::string text = *line;
  if (text == "]") {
    ended_ = true;
    return std::nullopt;
  }
  // For {"Path":"a"}] the bracket is cut off and held in pending_, the object is returned now, and
  // the following call reads "]" and ends. The slot is free because nextNonBlank() has just
  // emptied it.
  if (text.ends_with("}]")) {
    // the last element and the end on one line
    text.pop_back();
    pending_.emplace(1, ']');  // emplace: GCC 12 warns wrongly (-Wrestrict) on assigning a literal here
  }
  if (text.ends_with(",")) text.pop_back();
  // With exceptions off, bad text yields a discarded value.
  auto item = nlohmann::json::parse(text, nullptr, false);
  if (item.is_discarded()) return failf("not JSON: {}", quote(text.substr(0, 120)));
  if (!item.is_object()) return failf("not a listing entry: {}", quote(text.substr(0, 120)));
  return item;
}

Result<std::vector<nlohmann::json>> parseLsjsonArray(const std::string& output) {
  auto doc = nlohmann::json::parse(output, nullptr, false);
  if (doc.is_discarded()) return fail("the output is not JSON");
  if (!doc.is_array()) return fail("the output is not a JSON array");
  std::vector<nlohmann::json> items;
  for (auto& item : doc) {
    if (!item.is_object()) return failf("not a listing entry: {}", quote(item.dump().substr(0, 120)));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ozmir::sources
