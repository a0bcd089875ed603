#pragma once
// "av-import://oauth?code=..." links: the only part read is the code, and the
// code never reaches the log.
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/result.h"

namespace ozmir::app {

inline constexpr std::string_view kDeepLinkPrefix = "av-import://";

// An authorization code with the state its link carried: the waiting
// sign-in takes only the code of its own round.
struct DeepLinkCode {
  std::string code;
  std::string state;
};
using CodeQueue = Channel<DeepLinkCode>;

// Whether a command-line argument is a deep link (case-sensitive prefix).
bool isDeepLinkArgument(std::string_view arg);

// The first value of the `code` query key, empty when there is none.
Result<std::string> parseDeepLinkCode(std::string_view url);
// The code and the state of a link.
Result<DeepLinkCode> parseDeepLink(std::string_view url);

// The link with the value of every `code` query key replaced by a mask.
std::string maskDeepLinkCode(std::string_view url);

// Takes the code out of a URL and offers it to the queue without waiting.
void forwardDeepLinkCode(CodeQueue& queue, std::string_view url, std::string_view sourceLabel);

}  // namespace ozmir::app
