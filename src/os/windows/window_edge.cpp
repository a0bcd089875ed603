// The window on Windows: Microsoft Edge in app mode showing the bridge's page,
// with a profile of its own under the local application data, so that the
// process started here owns the window. The program's window is the first
// one that process shows: once it is gone the program ends, whatever other
// windows the profile still has. Without Edge the page opens in the default
// browser, and the program ends once no page has shown it for a while.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/logger.h"
#include "os/desktop.h"
#include "os/window.h"
#include "os/windows/dialog_owner.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> edgeFromRegistry(HKEY root) {
  wchar_t buf[MAX_PATH * 2];
  DWORD size = sizeof buf;
  if (RegGetValueW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                   RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  fs::path p(buf);
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? std::optional(p) : std::nullopt;
}

// OZ_EDGE names a stand-in (tests); then App Paths, then the usual folders.
std::optional<fs::path> findEdge() {
  if (const wchar_t* v = _wgetenv(L"OZ_EDGE"); v && *v) return fs::path(v);
  if (auto p = edgeFromRegistry(HKEY_CURRENT_USER)) return p;
  if (auto p = edgeFromRegistry(HKEY_LOCAL_MACHINE)) return p;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    const wchar_t* base = _wgetenv(var);
    if (!base) continue;
    fs::path p = fs::path(base) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::wstring quoteArg(const std::wstring& arg) {
  // CommandLineToArgvW rules: backslashes before a quote are doubled.
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

struct FindWindowFor {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
  auto* f = reinterpret_cast<FindWindowFor*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != f->pid || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER)) return TRUE;
  f->found = hwnd;
  return FALSE;
}

// Runs `body` on a thread of its own with COM in a single-threaded apartment,
// as the shell's dialogs require, and waits for it.
template <typename F>
auto onComThread(F body) -> decltype(body()) {
  std::optional<decltype(body())> out;
  std::thread([&] {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    out.emplace(body());
    if (SUCCEEDED(init)) CoUninitialize();
  }).join();
  return std::move(*out);
}

Result<std::optional<std::string>> resultPath(IShellItem* item) {
  PWSTR raw = nullptr;
  HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &raw);
  if (FAILED(hr)) return fail("the chosen item has no file-system path");
  std::string path = fromWide(raw);
  CoTaskMemFree(raw);
  return std::optional(path);
}

class EdgeWindow final : public Window {
public:
  explicit EdgeWindow(WindowOptions options, std::optional<fs::path> edge)
      : options_(std::move(options)), edge_(std::move(edge)) {}

  ~EdgeWindow() override {
    quit();
    if (process_) CloseHandle(process_);
  }

  Status run() override {
    if (!edge_) return runInBrowserTab();
    {
      std::lock_guard lock(stateMu_);
      if (quitRequested_) return {};
    }
    OZ_CHECK(start());
    HANDLE process;
    DWORD pid;
    {
      std::lock_guard lock(stateMu_);
      process = process_;
      pid = pid_;
    }
    HWND ours = nullptr;
    while (WaitForSingleObject(process, 500) == WAIT_TIMEOUT) {
      if (!ours) {
        ours = windowOf(pid);
        std::lock_guard lock(stateMu_);
        window_ = ours;
      } else if (!IsWindow(ours)) {
        // Closed by the user while another window of the profile stays open.
        quit();
        break;
      }
    }
    return {};
  }

  void bringBack() override {
    if (HWND w = currentWindow()) {
      ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    } else if (!edge_) {
      // The tab was closed, or is lost among others: a new one.
      (void)openWithDefaultProgram(options_.url);
    }
  }

  void quit() override {
    HANDLE process = nullptr;
    DWORD pid = 0;
    {
      std::lock_guard lock(stateMu_);
      if (quitRequested_) return;
      quitRequested_ = true;
      process = process_;
      pid = pid_;
    }
    quitCv_.notify_all();
    if (!process) return;
    // Ask the window to close; end the process if it does not within a while.
    if (HWND w = windowOf(pid)) PostMessageW(w, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, 3000) == WAIT_TIMEOUT) TerminateProcess(process, 0);
  }

  void show() override { withWindow([](HWND w) { ShowWindow(w, SW_SHOW); }); }
  void restore() override { withWindow([](HWND w) { ShowWindow(w, SW_RESTORE); SetForegroundWindow(w); }); }
  void setAlwaysOnTop(bool on) override {
    withWindow([on](HWND w) { SetWindowPos(w, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); });
  }
  void setSize(int width, int height) override {
    {
      std::lock_guard lock(stateMu_);
      width_ = width;
      height_ = height;
    }
    withWindow([=](HWND w) { SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER); });
  }
  void center() override {
    withWindow([](HWND w) {
      RECT r{};
      GetWindowRect(w, &r);
      MONITORINFO mi{.cbSize = sizeof(MONITORINFO)};
      GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
      int width = r.right - r.left, height = r.bottom - r.top;
      int x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - width) / 2;
      int y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - height) / 2;
      SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    });
  }
  std::pair<int, int> size() override {
    std::pair<int, int> out;
    {
      std::lock_guard lock(stateMu_);
      out = {width_, height_};
    }
    withWindow([&](HWND w) {
      RECT r{};
      if (GetWindowRect(w, &r)) out = {r.right - r.left, r.bottom - r.top};
    });
    return out;
  }

  Result<std::optional<std::string>> chooseFolder(const std::string& title) override {
    HWND owner = currentWindow();  // Edge's: the dialog opens over it, owned by a window of ours
    return onComThread([&]() -> Result<std::optional<std::string>> {
      IFileOpenDialog* dialog = nullptr;
      if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return fail("cannot open the folder dialog");
      DWORD opts = 0;
      dialog->GetOptions(&opts);
      dialog->SetOptions(opts | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
      dialog->SetTitle(toWide(title).c_str());
      Result<std::optional<std::string>> out = std::optional<std::string>();
      DialogOwner front(owner);
      if (SUCCEEDED(dialog->Show(front.hwnd()))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
          out = resultPath(item);
          item->Release();
        }
      }
      dialog->Release();
      return out;
    });
  }

  Result<std::optional<std::string>> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                                    const SaveFilter& filter) override {
    HWND owner = currentWindow();  // Edge's: the dialog opens over it, owned by a window of ours
    return onComThread([&]() -> Result<std::optional<std::string>> {
      IFileSaveDialog* dialog = nullptr;
      if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return fail("cannot open the save dialog");
      std::wstring name = toWide(filter.name), pattern = toWide(filter.pattern);
      COMDLG_FILTERSPEC spec{name.c_str(), pattern.c_str()};
      if (!filter.pattern.empty()) {
        dialog->SetFileTypes(1, &spec);
        if (auto dot = filter.pattern.rfind('.'); dot != std::string::npos)
          dialog->SetDefaultExtension(toWide(filter.pattern.substr(dot + 1)).c_str());
      }
      dialog->SetTitle(toWide(title).c_str());
      dialog->SetFileName(toWide(defaultName).c_str());
      DWORD opts = 0;
      dialog->GetOptions(&opts);
      dialog->SetOptions(opts | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
      Result<std::optional<std::string>> out = std::optional<std::string>();
      DialogOwner front(owner);
      if (SUCCEEDED(dialog->Show(front.hwnd()))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
          out = resultPath(item);
          item->Release();
        }
      }
      dialog->Release();
      return out;
    });
  }

private:
  Status runInBrowserTab() {
    OZ_CHECK(openWithDefaultProgram(options_.url));
    bool seen = false;
    auto goneSince = std::chrono::steady_clock::now();
    std::unique_lock lock(stateMu_);
    while (!quitCv_.wait_for(lock, std::chrono::seconds(1), [&] { return quitRequested_; })) {
      if (!options_.pageOpen) continue;
      lock.unlock();
      const bool open = options_.pageOpen();
      lock.lock();
      const auto now = std::chrono::steady_clock::now();
      if (open) {
        seen = true;
        goneSince = now;
      } else if (seen && now - goneSince >= options_.pageGoneAfter) {
        OZ_LOG("[window] the page has been closed for {} s: ending as a closed window would",
               std::chrono::duration_cast<std::chrono::seconds>(options_.pageGoneAfter).count());
        return {};
      }
    }
    return {};
  }

  fs::path profileFolder() const {
    // Local, not roaming: a browser profile is a cache of this computer.
    PWSTR local = nullptr;
    fs::path root = options_.dataDir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) root = fs::path(local) / "OzmirImport";
    CoTaskMemFree(local);
    return root / "edge";
  }

  Status start() {
    fs::path profile = profileFolder();
    std::error_code ec;
    fs::create_directories(profile, ec);
    int width, height;
    {
      std::lock_guard lock(stateMu_);
      width = width_;
      height = height_;
    }
    std::wstring cmd = quoteArg(edge_->wstring()) + L" " + quoteArg(L"--app=" + toWide(options_.url)) + L" " +
                       quoteArg(L"--user-data-dir=" + profile.wstring()) + L" --no-first-run" +
                       L" --no-default-browser-check --window-size=" + std::to_wstring(width) + L"," +
                       std::to_wstring(height);
    STARTUPINFOW si{.cb = sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return fail("cannot start Microsoft Edge: " + lastErrorText());
    CloseHandle(pi.hThread);
    std::lock_guard lock(stateMu_);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return {};
  }

  static HWND windowOf(DWORD pid) {
    if (!pid) return nullptr;
    FindWindowFor f{pid};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&f));
    return f.found;
  }

  HWND currentWindow() {
    DWORD pid;
    {
      std::lock_guard lock(stateMu_);
      if (window_ && IsWindow(window_)) return window_;
      pid = pid_;
    }
    return windowOf(pid);
  }

  template <typename F>
  void withWindow(F f) {
    if (HWND w = currentWindow()) f(w);
  }

  WindowOptions options_;
  std::optional<fs::path> edge_;
  std::mutex stateMu_;  // guards process_, pid_, window_, quitRequested_, width_, height_
  std::condition_variable quitCv_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HWND window_ = nullptr;  // the program's window, once Edge has shown it
  bool quitRequested_ = false;
  int width_ = options_.width;
  int height_ = options_.height;
};

}  // namespace

Result<std::unique_ptr<Window>> createWindow(WindowOptions options) {
  auto edge = findEdge();
  return std::unique_ptr<Window>(std::make_unique<EdgeWindow>(std::move(options), std::move(edge)));
}

}  // namespace ozmir::os
