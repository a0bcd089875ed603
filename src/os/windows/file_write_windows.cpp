#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "core/path_utf8.h"
#include "os/file_write.h"
#include "host/host.h"
#include "host/windows/long_path.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
using host::longPathForm;
namespace fs = std::filesystem;

namespace {

// Replaces `path` with `tmp`. A reader that opened the file without sharing
// its deletion (most programs, rclone among them) makes the replace fail
// with access denied or a sharing violation until it closes the file, which
// is a matter of milliseconds; so it is tried again for up to about 2 s.
bool replaceFile(const fs::path& tmp, const fs::path& path) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(longPathForm(tmp).c_str(), longPathForm(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt >= 40) {
      SetLastError(err);
      return false;
    }
    Sleep(attempt < 10 ? 10 : 50);
  }
}

}  // namespace

Status writeFileAtomic(const fs::path& path, std::string_view content) {
  fs::path tmp = path;
  tmp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  HANDLE h = CreateFileW(longPathForm(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("create " + core::pathToUtf8(tmp) + ": " + lastErrorText());
  bool good = true;
  std::string why;
  while (good && !content.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    good = WriteFile(h, content.data(), want, &n, nullptr) != 0;
    if (!good) why = "write: " + lastErrorText();
    content.remove_prefix(n);
  }
  if (good && !FlushFileBuffers(h)) {
    good = false;
    why = "flush: " + lastErrorText();
  }
  CloseHandle(h);
  // Owner-only before the file takes its name (the rename keeps the rights);
  // the file was opened without sharing, so this comes after closing it.
  if (good) {
    if (auto err = host::restrictToOwner(tmp); !err.empty()) {
      good = false;
      why = "restrict access: " + err;
    }
  }
  if (good && !replaceFile(tmp, path)) {
    good = false;
    why = "rename to " + core::pathToUtf8(path) + ": " + lastErrorText();
  }
  if (!good) {
    DeleteFileW(longPathForm(tmp).c_str());
    return fail(why);
  }
  return ok();
}

}  // namespace ozmir::os
