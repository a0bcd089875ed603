// Tells what is in front on the desktop, for the dialog check under wine:
//   window_probe front   "<class>|<process>|<owner's process>|<page enabled>"
//                         for the foreground window, its process's program,
//                         the program of its owner window, and whether the
//                         page stand-in's window takes input
//   window_probe cancel  closes the foreground dialog as its Cancel button
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
std::wstring programOf(HWND w) {
  if (!w) return L"-";
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return L"?";
  wchar_t path[MAX_PATH * 4];
  DWORD n = MAX_PATH * 4;
  std::wstring name = L"?";
  if (QueryFullProcessImageNameW(h, 0, path, &n)) {
    name = path;
    if (auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name = name.substr(slash + 1);
  }
  CloseHandle(h);
  return name;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND front = GetForegroundWindow();
  if (std::wcscmp(argv[1], L"front") == 0) {
    wchar_t cls[256] = L"-";
    if (front) GetClassNameW(front, cls, 256);
    HWND page = FindWindowW(L"OzmirPageStandIn", nullptr);
    std::wprintf(L"%ls|%ls|%ls|%d\n", cls, programOf(front).c_str(), programOf(GetWindow(front, GW_OWNER)).c_str(),
                 page && IsWindowEnabled(page) ? 1 : 0);
    return 0;
  }
  if (std::wcscmp(argv[1], L"cancel") == 0) {
    if (!front) return 1;
    PostMessageW(front, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return 2;
}
