#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <string>

#include "os/installer.h"

namespace ozmir::os {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Authenticode: the file carries a signature that chains to a trusted root.
Status verifySignature(const std::filesystem::path& file) {
  std::wstring path = file.wstring();
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  if (rc != ERROR_SUCCESS) return fail("installer signature does not verify (code " + std::to_string(rc) + ")");
  return {};
}

DWORD readDword(HKEY key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return value;
}

std::wstring readText(HKEY key, const wchar_t* name) {
  wchar_t buf[256];
  DWORD size = sizeof buf, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return std::wstring(buf, size / sizeof(wchar_t)).c_str();
}

}  // namespace

SystemVersion windowsVersionNumbers() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return {};
  SystemVersion v;
  v.major = static_cast<int>(readDword(key, L"CurrentMajorVersionNumber"));
  v.minor = static_cast<int>(readDword(key, L"CurrentMinorVersionNumber"));
  std::wstring build = readText(key, L"CurrentBuildNumber");
  bool digits = !build.empty();
  for (wchar_t c : build) digits = digits && c >= L'0' && c <= L'9';
  v.build = digits ? std::stoi(build) : 0;
  if (v.major == 0) {
    std::wstring cur = readText(key, L"CurrentVersion");
    int a = 0, b = 0;
    if (swscanf(cur.c_str(), L"%d.%d", &a, &b) >= 1) {
      v.major = a;
      v.minor = b;
    }
  }
  RegCloseKey(key);
  return v;
}

Status launchSignedInstaller(const std::filesystem::path& installer, const std::vector<std::string>& args) {
  OZ_CHECK(verifySignature(installer));
  std::wstring cmd = L"\"" + installer.wstring() + L"\"";
  for (const auto& a : args) cmd += L" " + widen(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(installer.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return fail("CreateProcess failed with code " + std::to_string(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace ozmir::os
