// Environment, folders, local time and owner-only files through Win32.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>
#include <cwchar>
#include <memory>

#include "host/host.h"
#include "host/windows/long_path.h"
#include "host/windows/wide_text.h"

namespace ozmir::host {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> knownFolder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &raw))) {
    CoTaskMemFree(raw);
    return std::nullopt;
  }
  fs::path out(raw);
  CoTaskMemFree(raw);
  return out;
}

std::optional<fs::path> envPath(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

// Go-like abbreviation of a Windows zone name: its capital letters
// ("W. Europe Standard Time" -> "WEST"), or UTC when it has none.
std::string capitals(const wchar_t* name) {
  std::string out;
  for (const wchar_t* c = name; *c; ++c)
    if (*c >= L'A' && *c <= L'Z') out += static_cast<char>(*c);
  return out.empty() ? "UTC" : out;
}

// The current user's SID, owned by the returned buffer.
std::unique_ptr<unsigned char[]> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // This call is expected to fail: it only reports the size needed, which varies with the SID. If
  // size stays 0, ok becomes false and the one-byte buffer is dropped.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buf = std::make_unique<unsigned char[]>(size ? size : 1);
  bool ok = size && GetTokenInformation(token, TokenUser, buf.get(), size, &size);
  CloseHandle(token);
  if (!ok) return nullptr;
  auto* user = reinterpret_cast<TOKEN_USER*>(buf.get());
  DWORD sidLen = GetLengthSid(user->User.Sid);
  // The SID that user points to lies inside buf, which is freed on return, so it is copied into a
  // buffer of its own.
  auto sid = std::make_unique<unsigned char[]>(sidLen);
  if (!CopySid(sidLen, sid.get(), user->User.Sid)) return nullptr;
  return sid;
}

}  // namespace

std::optional<std::string> envVar(std::string_view name) {
  const wchar_t* v = _wgetenv(toWide(name).c_str());
  if (!v) return std::nullopt;
  return fromWide(v);
}

fs::path homeDirectory() {
  if (auto p = envPath(L"USERPROFILE")) return *p;
  if (auto p = knownFolder(FOLDERID_Profile)) return *p;
  return fs::current_path();
}

fs::path applicationDataRoot() {
  if (auto p = envPath(L"APPDATA")) return *p;
  if (auto p = knownFolder(FOLDERID_RoamingAppData)) return *p;
  return homeDirectory() / "AppData" / "Roaming";
}

// The system's zone (not the C runtime's, which follows a TZ variable that
// Windows itself ignores).
LocalTime localTime(std::time_t t) {
  LocalTime out;
  // FILETIME counts 100 ns steps since 1601-01-01.
  ULARGE_INTEGER ticks{};
  // Moves the epoch from 1970 to 1601 and scales seconds to ticks: t = 0 gives 116444736000000000.
  ticks.QuadPart = static_cast<ULONGLONG>((static_cast<long long>(t) + 11644473600LL) * 10000000LL);
  FILETIME ft{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{}, local{};
  DYNAMIC_TIME_ZONE_INFORMATION dtz{};
  TIME_ZONE_INFORMATION tz{};
  // The order matters: FileTimeToSystemTime fills utc before its year is read. Taking the rules of
  // that year, not today's, gives old times the daylight dates then in force. If one step fails,
  // the result is UTC with offset 0.
  bool known = GetDynamicTimeZoneInformation(&dtz) != TIME_ZONE_ID_INVALID && FileTimeToSystemTime(&ft, &utc) &&
               GetTimeZoneInformationForYear(utc.wYear, &dtz, &tz) &&
               SystemTimeToTzSpecificLocalTime(&tz, &utc, &local);
  if (!known) {
    gmtime_s(&out.fields, &t);
    out.zone = "UTC";
    return out;
  }
  FILETIME localFt{};
  SystemTimeToFileTime(&local, &localFt);
  ULARGE_INTEGER localTicks{};
  localTicks.LowPart = localFt.dwLowDateTime;
  localTicks.HighPart = localFt.dwHighDateTime;
  // Both counts describe the same instant, one of them as local clock time: CET is 36000000000
  // ticks ahead, which gives 3600.
  out.utcOffsetSeconds = static_cast<long>((static_cast<long long>(localTicks.QuadPart) -
                                            static_cast<long long>(ticks.QuadPart)) / 10000000LL);
  std::time_t shifted = t + out.utcOffsetSeconds;
  // Breaking down the shifted time as if it were UTC yields the local fields without consulting
  // the C runtime's zone.
  gmtime_s(&out.fields, &shifted);
  // Biases are the minutes to add to local time to reach UTC, hence the minus. With Bias -60 and
  // DaylightBias -60, daylight time is -(-120) * 60 = 7200; in winter the offset is 3600, so the
  // standard name is used. A wMonth of 0 means the zone has no daylight time.
  bool daylight = tz.DaylightDate.wMonth != 0 && out.utcOffsetSeconds == -(tz.Bias + tz.DaylightBias) * 60 &&
                  tz.DaylightBias != tz.StandardBias;
  out.fields.tm_isdst = daylight ? 1 : 0;
  out.zone = capitals(daylight ? tz.DaylightName : tz.StandardName);
  return out;
}

std::string AppendOnlyFile::open(const fs::path& file) {
  // Append access without general write access makes each write land at the end of the file. The
  // sharing flags let others read, rename or delete it meanwhile, and the null security attributes
  // keep child processes from inheriting the handle.
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastErrorText();
  // OPEN_ALWAYS succeeds either way and tells through the last error whether the file was there,
  // so this must be read before another call changes it. Only a new file is restricted here; an
  // existing one keeps its access list.
  bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  if (created) {
    if (auto err = restrictToOwner(file); !err.empty()) {
      CloseHandle(h);
      return "restricting access: " + err;
    }
  }
  // Nothing below can fail the open, so the earlier handle is given up only for a usable new one.
  close();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

namespace {
void writeAllTo(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}
}  // namespace

void AppendOnlyFile::write(std::string_view text) {
  writeAllTo(isOpen() ? reinterpret_cast<HANDLE>(handle_) : GetStdHandle(STD_ERROR_HANDLE), text);
}

void AppendOnlyFile::close() {
  if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

void AppendOnlyFile::writeStandardError(std::string_view text) { writeAllTo(GetStdHandle(STD_ERROR_HANDLE), text); }

std::string restrictToOwner(const fs::path& path) {
  auto sid = currentUserSid();
  if (!sid) return "cannot read the current user: " + lastErrorText();
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.get());
  PACL acl = nullptr;
  // With no old list to merge into, the new one holds just this entry. The entry refers to the SID
  // by pointer, so sid must outlive the call.
  if (DWORD e = SetEntriesInAclW(1, &access, nullptr, &acl); e != ERROR_SUCCESS) return lastErrorText(e);
  // A protected list: rights inherited from the parent folder no longer apply.
  std::wstring name = longPathForm(path);
  DWORD e = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr);
  LocalFree(acl);
  return e == ERROR_SUCCESS ? std::string() : lastErrorText(e);
}

bool isOwnerOnly(const fs::path& path) {
  auto sid = currentUserSid();
  if (!sid) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring name = longPathForm(path);
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return false;
  // A null list grants access to everyone and an empty one to nobody, so neither counts as
  // owner-only.
  bool only = dacl != nullptr && dacl->AceCount > 0;
  for (WORD i = 0; only && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) only = false;
    else if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    else only = EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, sid.get());
  }
  // dacl points into sd, so the descriptor is freed only after the loop.
  LocalFree(sd);
  return only;
}

bool runningUnderWine() {
  // ntdll is loaded in every Windows process, so a handle lookup is enough; wine's copy exports
  // this extra function.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void allowEveryoneToRead(const fs::path&) {}

}  // namespace ozmir::host
