/*
 * Finds the bridge calls in a piece of source text. Comments are first overwritten with spaces,
 * then one regular expression walks what is left and yields an object and a method per match. The
 * names are sorted before the erase because std::unique drops only neighbouring repeats.
 */
#include "unit/app/api_calls.h"

#include <re2/re2.h>

#include <algorithm>

namespace ozmir::test {
namespace {

// The text with its comments blanked out; strings are kept as they are, so a
// "//" inside an address does not start a comment.
std::string withoutComments(std::string_view s) {
  std::string out(s);
  char quote = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (quote) {
      // Steps over the escaped character too, so the \' in 'it\'s' does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const size_t end = out.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
      // The outer loop adds one again, so step back or the character after the comment would be
      // skipped.
      --i;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> calledMethods(std::string_view source) {
  // The character before `call` may not be a word character, a dot or a dollar sign, which rules
  // out recall( and fn.call(.
  static const RE2 call(R"((?:^|[^\w.$])call\s*(?:<[^()]*>)?\s*\(\s*['"]([A-Za-z]\w*)['"]\s*,\s*['"]([A-Za-z]\w*)['"])");
  const std::string text = withoutComments(source);
  re2::StringPiece rest(text);
  std::string object, method;
  std::vector<std::string> names;
  while (RE2::FindAndConsume(&rest, call, &object, &method)) names.push_back(object + "." + method);
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace ozmir::test
