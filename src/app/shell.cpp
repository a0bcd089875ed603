/*
 * Forwards window requests to the native window when there is one. Without it, the size is kept in
 * a field, dialogs take their answers from a file, and the other window calls do nothing. Events
 * go to the bridge server either way, and quitting also triggers the stop that cancel() and
 * stopToken() expose.
 */
#include "app/shell.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "core/logger.h"
#include "os/desktop.h"

namespace ozmir::app {
using namespace std::chrono_literals;

DesktopShell::DesktopShell(bridge::Server& server, os::Window* window, std::filesystem::path dialogAnswers)
    : server_(server), window_(window), dialogAnswers_(std::move(dialogAnswers)) {}

void DesktopShell::emitEvent(std::string_view name, const nlohmann::json& data) { server_.emit(name, data); }

// Blocks the calling thread for about 1.8 s: 800 ms, then three rounds of 330 ms.
void DesktopShell::raiseWindow() {
  if (!window_) return;
  // The browser had the focus: wait until its redirect finished, then pull
  // the window up a few times, as some window managers ignore the first.
  std::this_thread::sleep_for(800ms);
  for (int i = 0; i < 3; ++i) {
    window_->show();
    window_->restore();
    // Going topmost and back lifts the window above the others without leaving it pinned there.
    window_->setAlwaysOnTop(true);
    std::this_thread::sleep_for(30ms);
    window_->setAlwaysOnTop(false);
    std::this_thread::sleep_for(300ms);
  }
}

void DesktopShell::show() {
  if (window_) window_->show();
}
void DesktopShell::restore() {
  if (window_) window_->restore();
}
void DesktopShell::bringBack() {
  if (window_) window_->bringBack();
}
void DesktopShell::setAlwaysOnTop(bool on) {
  if (window_) window_->setAlwaysOnTop(on);
}
void DesktopShell::resize(int width, int height) {
  if (window_) window_->setSize(width, height);
  else headlessSize_ = {width, height};
}
void DesktopShell::center() {
  if (window_) window_->center();
}
std::pair<int, int> DesktopShell::size() { return window_ ? window_->size() : headlessSize_; }

void DesktopShell::quit() {
  if (window_) window_->quit();
  // Requested with or without a window, so a headless run ends too.
  requestStop();
}

// Takes the first line off the file: with "a" then "b" queued, this call returns "a" and the next
// one "b".
std::optional<std::string> DesktopShell::nextHeadlessAnswer() {
  if (dialogAnswers_.empty()) return std::nullopt;
  // Held across the read and the rewrite, so two dialogs at once cannot take the same line.
  std::lock_guard lock(answersMu_);
  std::ifstream in(dialogAnswers_);
  if (!in) return std::nullopt;
  std::string first, line;
  std::ostringstream rest;
  if (!std::getline(in, first)) return std::nullopt;
  while (std::getline(in, line)) rest << line << '\n';
  in.close();
  // Truncating is possible only now that the remaining lines are in memory.
  std::ofstream(dialogAnswers_, std::ios::trunc) << rest.str();
  if (first.empty()) return std::nullopt;  // an empty line answers "cancelled"
  return first;
}

Result<std::optional<std::string>> DesktopShell::chooseFolder(const std::string& title) {
  if (window_) return window_->chooseFolder(title);
  return nextHeadlessAnswer();
}

Result<std::optional<std::string>> DesktopShell::chooseSaveFile(const std::string& title,
                                                                 const std::string& defaultName) {
  if (window_) return window_->chooseSaveFile(title, defaultName, {"CSV Files", "*.csv"});
  return nextHeadlessAnswer();
}

Status DesktopShell::openExternal(const std::string& target) { return os::openWithDefaultProgram(target); }

}  // namespace ozmir::app
