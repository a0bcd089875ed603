/*
 * Turns a failure reason into a self-contained page and runs a window on it until it closes, while
 * a helper thread ends that window if the process is told to terminate.
 */
#include "app/startup_error.h"

#include <thread>

#include "os/termination.h"
#include "os/window.h"
#include "platform/url_text.h"

namespace ozmir::app {

namespace {
// Escapes in a single pass, so the ampersands it adds are not escaped again. Quotes stay as they
// are: the result suits element text, not attribute values.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}
}  // namespace

std::string startupErrorPageUrl(const std::string& reason) {
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>OzmirImport</title></head>"
      "<body style=\"font-family:sans-serif;margin:24px\">"
      "<h3>OzmirImport cannot start \u00b7 OzmirImport ne peut pas d\u00e9marrer</h3>"
      "<pre style=\"white-space:pre-wrap\">" +
      htmlEscape(reason) + "</pre></body></html>";
  return "data:text/html;charset=utf-8," + platform::pathEscape(html);
}

void showStartupError(const std::string& reason, const std::filesystem::path& dataDir) {
  auto window = os::createWindow({.title = "OzmirImport",
                                  .width = 640,
                                  .height = 320,
                                  .url = startupErrorPageUrl(reason),
                                  .allowedUrlPrefix = "data:",
                                  .openExternal = [](const std::string&) {},
                                  .dataDir = dataDir});
  if (!window) return;
  // Declared after the window, so it is stopped and joined before the window it refers to is
  // destroyed. A requested stop means run() has returned, so quit() is skipped.
  std::jthread terminator([&](std::stop_token stop) {
    os::waitForTermination(stop);
    if (!stop.stop_requested()) (*window)->quit();
  });
  (void)(*window)->run();
}

}  // namespace ozmir::app
