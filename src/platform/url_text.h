#pragma once
// URL query and form encoding, the application/x-www-form-urlencoded rules
// every platform request body and query string follows.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ozmir::platform {

// Ordered key/value pairs; a key may repeat.
using QueryValues = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and "-_.~" kept, a blank as "+", every other byte as %XX.
std::string queryEscape(std::string_view s);
// Like queryEscape but a blank becomes "%20": for one path segment.
std::string pathEscape(std::string_view s);
// The reverse of queryEscape; false for an incomplete or bad %XX.
bool queryUnescape(std::string_view s, std::string& out);

// "k=v&k2=v2" with the keys in byte order (values of one key keep their
// order), the form the platform's token endpoint and query strings use.
std::string encodeQuery(const QueryValues& values);

// Splits "a=1&b=2" (a leading "?" is skipped); pairs that do not decode are
// left out.
QueryValues parseQuery(std::string_view query);

// The first value of `key`, or empty.
std::string queryValue(const QueryValues& values, std::string_view key);

}  // namespace ozmir::platform
