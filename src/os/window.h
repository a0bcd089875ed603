#pragma once
// The desktop window that shows the front-end, and the native dialogs.
// Every method may be called from any thread; the window's own thread runs
// the toolkit, and calls from elsewhere wait for it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace ozmir::os {

struct WindowOptions {
  std::string title;
  int width = 946;
  int height = 750;
  std::string url;  // the page to show
  // Pages may navigate only below this prefix; every other link opens in
  // the default browser.
  std::string allowedUrlPrefix;
  std::function<void(const std::string& url)> openExternal;
  // Whether a page shows the program now. Where the page is a tab of the
  // default browser (Windows without Edge), the program ends once no page
  // has shown it for `pageGoneAfter`, as it ends when its window closes.
  std::function<bool()> pageOpen;
  std::chrono::milliseconds pageGoneAfter{std::chrono::seconds(60)};
  // The program's data folder: where the window keeps what it needs between
  // runs when the system names no folder for it.
  std::filesystem::path dataDir;
};

struct SaveFilter {
  std::string name;     // "CSV Files"
  std::string pattern;  // "*.csv"
};

class Window {
public:
  virtual ~Window() = default;

  // Runs the window until it is closed or quit() is called. Main thread only.
  virtual Status run() = 0;
  virtual void quit() = 0;

  virtual void show() = 0;
  virtual void restore() = 0;
  // The user asked for the program again (a second start): its window in
  // front, or the page opened anew where it was closed.
  virtual void bringBack() {
    show();
    restore();
  }
  virtual void setAlwaysOnTop(bool on) = 0;
  virtual void setSize(int width, int height) = 0;
  virtual void center() = 0;
  virtual std::pair<int, int> size() = 0;

  // nullopt when cancelled.
  virtual Result<std::optional<std::string>> chooseFolder(const std::string& title) = 0;
  virtual Result<std::optional<std::string>> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                                            const SaveFilter& filter) = 0;
};

// A window of the platform's toolkit; fails when no display is available or
// the program was built without a window.
Result<std::unique_ptr<Window>> createWindow(WindowOptions options);

}  // namespace ozmir::os
