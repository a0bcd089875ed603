#include "os/windows/dialog_owner.h"

namespace ozmir::os {

void bringToFront(HWND w) {
  HWND foreground = GetForegroundWindow();
  const DWORD self = GetCurrentThreadId();
  const DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool borrowed = theirs && theirs != self && AttachThreadInput(self, theirs, TRUE);
  ShowWindow(w, SW_SHOW);
  BringWindowToTop(w);
  SetForegroundWindow(w);
  if (borrowed) AttachThreadInput(self, theirs, FALSE);
}

DialogOwner::DialogOwner(HWND over) : over_(over) {
  RECT r{};
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (over && GetWindowRect(over, &r)) {
    x = r.left + (r.right - r.left) / 2;
    y = r.top + (r.bottom - r.top) / 3;
  }
  // No size and no taskbar button: only the dialog is seen, centred on it.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"OzmirImport", WS_POPUP, x, y, 0, 0, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_) bringToFront(hwnd_);
}

DialogOwner::~DialogOwner() {
  if (hwnd_) DestroyWindow(hwnd_);
  // The dialog had the front: the program's window takes it back, so the
  // page is where the user left it.
  if (over_ && IsWindow(over_)) SetForegroundWindow(over_);
}

}  // namespace ozmir::os
