#pragma once
// The extended-length form of a path ("\\?\C:\…", "\\?\UNC\server\share\…")
// for the Win32 file calls: without it they refuse any path of 260
// characters or more unless long paths are enabled on the computer, and
// file-server trees go deeper than that.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>

namespace ozmir::host {

// `p` as the file calls should get it: shorter paths unchanged; longer ones
// made absolute and normalised (the extended form skips that step) and
// prefixed.
inline std::wstring longPathForm(const std::filesystem::path& p) {
  std::wstring w = p.wstring();
  // Room for a file name of 8.3 that a call may add below a folder.
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (w.size() < kShortEnough || w.starts_with(L"\\\\?\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace ozmir::host
