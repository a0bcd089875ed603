#pragma once
// Who may talk to the bridge: only pages served by the bridge itself, which
// know its secret token. The Host check defeats DNS rebinding; the Origin
// check defeats other local pages posting to the loopback port.
#include <string_view>

namespace ozmir::bridge {

bool hostAllowed(std::string_view host, int port);
// An absent Origin (same-origin GET, non-browser clients) is allowed.
bool originAllowed(std::string_view origin, int port);
bool tokenMatches(std::string_view presented, std::string_view expected);

}  // namespace ozmir::bridge
