/*
 * Recognises deep links, reads the code and state from their query and offers them to a queue.
 * Forwarding logs only the masked link but parses the original; a link that cannot be parsed or
 * has no code ends there with a log line.
 */
#include "app/deep_link.h"

#include "core/logger.h"
#include "platform/url_text.h"

namespace ozmir::app {

bool isDeepLinkArgument(std::string_view arg) { return arg.size() >= kDeepLinkPrefix.size() && arg.starts_with(kDeepLinkPrefix); }

namespace {

// The query of a URL ("" when none); fails on what no URL may hold.
Result<std::string_view> rawQuery(std::string_view url) {
  // Read as unsigned, because a UTF-8 byte such as 0xC3 would be negative in a signed char and
  // fail the test for values below 0x20.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("invalid URL: net/url: invalid control character in URL");
  auto scheme = url.find(':');
  if (scheme == 0) return fail("invalid URL: missing protocol scheme");
  // The fragment is cut before the search for '?', so "x:a#b?code=1" has an empty query.
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  auto q = url.find('?');
  return q == std::string_view::npos ? std::string_view() : url.substr(q + 1);
}

}  // namespace

Result<std::string> parseDeepLinkCode(std::string_view url) {
  std::string_view query = OZ_TRY(rawQuery(url));
  return platform::queryValue(platform::parseQuery(query), "code");
}

Result<DeepLinkCode> parseDeepLink(std::string_view url) {
  std::string_view query = OZ_TRY(rawQuery(url));
  auto values = platform::parseQuery(query);
  return DeepLinkCode{platform::queryValue(values, "code"), platform::queryValue(values, "state")};
}

// Copies the link pair by pair and replaces the value of a code pair: "x:?code=abc&state=s"
// becomes "x:?code=***&state=s". The key keeps its raw spelling.
std::string maskDeepLinkCode(std::string_view url) {
  std::string out;
  size_t i = 0;
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  out.append(url.substr(0, q + 1));
  i = q + 1;
  // After a trailing '?' or '&', i equals the size: substr then gives an empty piece, and the
  // missing separator ends the loop.
  while (i <= url.size()) {
    size_t amp = url.find_first_of("&#", i);
    std::string_view pair = url.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i);
    // The key is compared as parseDeepLinkCode reads it, decoded: "%63ode"
    // is a code as well.
    auto eq = pair.find('=');
    std::string key;
    if (eq != std::string_view::npos && platform::queryUnescape(pair.substr(0, eq), key) && key == "code") {
      out.append(pair.substr(0, eq + 1));
      out.append("***");
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    out += url[amp];
    if (url[amp] == '#') {
      out.append(url.substr(amp + 1));
      break;
    }
    i = amp + 1;
  }
  return out;
}

void forwardDeepLinkCode(CodeQueue& queue, std::string_view url, std::string_view label) {
  OZ_LOG("[{}] Received URL: {}", label, maskDeepLinkCode(url));
  auto code = parseDeepLink(url);
  if (!code) {
    OZ_LOG("[{}] Failed to parse deep link: {}", label, code.error().message());
    return;
  }
  if (code->code.empty()) {
    OZ_LOG("[{}] Deep link had no code parameter", label);
    return;
  }
  if (queue.offer(std::move(*code))) OZ_LOG("[{}] Code forwarded to channel", label);
  else OZ_LOG("[{}] Code channel full, discarding", label);
}

}  // namespace ozmir::app
