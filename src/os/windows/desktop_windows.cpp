// Opening with the associated program through the shell, and the URL scheme
// in the current user's classes.
#include <windows.h>
#include <shellapi.h>

#include "os/desktop.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace fs = std::filesystem;

namespace {

Status setString(HKEY key, const wchar_t* name, const std::wstring& value) {
  LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return fail(lastErrorText(static_cast<DWORD>(rc)));
  return {};
}

Result<HKEY> createKey(const std::wstring& subkey) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return fail(lastErrorText(static_cast<DWORD>(rc)));
  return key;
}

}  // namespace

Status openWithDefaultProgram(const std::string& target) {
  if (target.empty()) return {};
  // ShellExecute hands the target to its associated program as one item; no
  // command interpreter reads it.
  std::wstring wide = toWide(target);
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) return fail("cannot open " + target + ": " + lastErrorText());
  return {};
}

Status registerUrlScheme(const std::string& scheme, const fs::path& executable) {
  const std::wstring base = L"Software\\Classes\\" + toWide(scheme);
  auto key = createKey(base);
  if (!key) return fail("failed to create protocol key: " + key.error().message());
  Status st = setString(*key, nullptr, L"URL:OzmirImport Protocol");
  if (st) st = setString(*key, L"URL Protocol", L"");
  RegCloseKey(*key);
  if (!st) return st;
  auto command = createKey(base + L"\\shell\\open\\command");
  if (!command) return fail("failed to create command key: " + command.error().message());
  st = setString(*command, nullptr, L"\"" + executable.wstring() + L"\" \"%1\"");
  RegCloseKey(*command);
  return st;
}

int64_t currentProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

}  // namespace ozmir::os
