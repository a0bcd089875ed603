#pragma once
// The running shell: the bridge server with the page, and the window when
// there is one. Without a window the dialogs answer from a queue file that
// tests fill, and otherwise as cancelled.
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "bridge/server.h"
#include "core/shell_context.h"
#include "os/window.h"

namespace ozmir::app {

class DesktopShell final : public ShellContext {
public:
  // `window` may be null (headless); `dialogAnswers` is the headless answer
  // file (empty: every dialog is cancelled).
  DesktopShell(bridge::Server& server, os::Window* window, std::filesystem::path dialogAnswers = {});

  Cancel cancel() const override { return Cancel(stop_.get_token()); }
  void emitEvent(std::string_view name, const nlohmann::json& data) override;
  void raiseWindow() override;
  bool hasWindow() const override { return window_ != nullptr; }

  // Ends the shell (window closed or the headless process stopped).
  void requestStop() { stop_.request_stop(); }
  std::stop_token stopToken() const { return stop_.get_token(); }

  void show();
  void restore();
  // A second start asked for the program: its window, or the page again.
  void bringBack();
  void setAlwaysOnTop(bool on);
  void resize(int width, int height);
  void center();
  std::pair<int, int> size();
  void quit();

  Result<std::optional<std::string>> chooseFolder(const std::string& title);
  Result<std::optional<std::string>> chooseSaveFile(const std::string& title, const std::string& defaultName);
  Status openExternal(const std::string& target);

private:
  std::optional<std::string> nextHeadlessAnswer();

  bridge::Server& server_;
  os::Window* window_;
  std::filesystem::path dialogAnswers_;
  std::mutex answersMu_;  // guards the answer file
  std::stop_source stop_;
  std::pair<int, int> headlessSize_{946, 750};
};

}  // namespace ozmir::app
