#pragma once
// JSON text written straight into a string, for replies of a million rows
// where building a JSON value per row costs more than the rows themselves.
#include <string>
#include <string_view>

namespace ozmir::core {

// Appends `s` as a JSON string literal, exactly as nlohmann::json writes it
// with `error_handler_t::replace`: quotes, backslashes and control
// characters escaped, other UTF-8 as is, bytes that are not UTF-8 replaced.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace ozmir::core
