#pragma once
// Who may talk to the bridge: only pages served by the bridge itself, which
// know its secret token. The Host check defeats DNS rebinding; the Origin
// check defeats other local pages posting to the loopback port.
#include <string_view>

namespace ozmir::bridge {

// What is known of a request once its head was read, before its body.
struct RequestHead {
  std::string_view path;
  std::string_view host;
  std::string_view origin;
  std::string_view token;           // X-Ozmir-Token
  std::string_view contentLength;   // as sent, empty when absent
  std::string_view transferEncoding;
};

// The status that refuses a request before a byte of its body is read, or 0
// when it may go on: 403 for a foreign Host or Origin; 401 for a call
// without the token; 411 for a call whose body has no declared length; 413
// for a body beyond what its method takes (anything but a call takes none);
// 400 for a length that is not a number.
int refusalBeforeBody(const RequestHead& head, int port, std::string_view token);

bool hostAllowed(std::string_view host, int port);
// An absent Origin (same-origin GET, non-browser clients) is allowed.
bool originAllowed(std::string_view origin, int port);
bool tokenMatches(std::string_view presented, std::string_view expected);

}  // namespace ozmir::bridge
