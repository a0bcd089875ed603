// Stands in for Microsoft Edge showing the program's page (OZ_EDGE): one
// top-level window titled "OzmirImport page", until it is closed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {
LRESULT CALLBACK onMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = onMessage;
  wc.hInstance = instance;
  wc.lpszClassName = L"OzmirPageStandIn";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"OzmirImport page", WS_OVERLAPPEDWINDOW, 100, 100, 900, 650,
                           nullptr, nullptr, instance, nullptr);
  ShowWindow(w, SW_SHOW);
  SetForegroundWindow(w);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
