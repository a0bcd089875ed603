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

}  // namespace ozmir::core
