#pragma once
// What the window shell hands to the backend once it runs: the cancellation
// that ends with the window, the event channel to the page, and the window
// operations a backend call may need. Without a window (--headless, tests)
// the window operations do nothing.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/cancel.h"

namespace ozmir {

class ShellContext {
public:
  virtual ~ShellContext() = default;

  // Cancelled when the window closes (or the headless process is stopped).
  virtual Cancel cancel() const = 0;

  // Pushes an event to the page ("check_progress" with its data array).
  virtual void emitEvent(std::string_view name, const nlohmann::json& data) = 0;

  // Brings the window to the front after the browser took focus.
  virtual void raiseWindow() {}

  virtual bool hasWindow() const { return false; }
};

}  // namespace ozmir
