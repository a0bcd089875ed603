/*
 * Reads file metadata through FindFirstFileExW, for the content of a folder or for a single path.
 * Both routes pass the system's find record through the same conversion, so an entry looks alike
 * whichever way it was obtained. A failure comes back as an error that quotes the path.
 */
#include <windows.h>

#include "core/path_utf8.h"
#include "core/text.h"
#include "os/directory_listing.h"
#include "host/windows/long_path.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
using host::longPathForm;
namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr int64_t kEpochDifference100ns = 116444736000000000LL;

DirectoryEntry fromFindData(const WIN32_FIND_DATAW& fd) {
  DirectoryEntry e;
  e.name = fromWide(fd.cFileName);
  // Joins the two halves, then moves the zero point to 1970: 116444736012345678 becomes 12345678
  // steps, which is 1 s and 234567800 ns.
  int64_t t = (static_cast<int64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
  t -= kEpochDifference100ns;
  e.mtimeSeconds = t / 10000000;
  e.mtimeNanos = static_cast<int32_t>((t % 10000000) * 100);
  // Tested before the directory bit, because a link to a folder carries both.
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) e.type = EntryType::Symlink;
  else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) e.type = EntryType::Directory;
  else {
    e.type = EntryType::Regular;
    e.size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  }
  return e;
}

// The same wording as on Linux: what failed, the quoted path, the system's reason.
Error sysError(const std::string& what, const std::filesystem::path& p, DWORD err) {
  return Error(what + " " + quote(core::pathToUtf8(p)) + ": " + lastErrorText(err));
}

}  // namespace

Result<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& dir) {
  WIN32_FIND_DATAW fd;
  std::wstring pattern = longPathForm(dir / L"*");
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(sysError("failed to read folder", dir, GetLastError()));
  std::vector<DirectoryEntry> out;
  do {
    // In a do-while, continue still evaluates the condition, so skipping an entry moves on to the
    // next one.
    if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0) continue;
    out.push_back(fromFindData(fd));
  } while (FindNextFileW(h, &fd));
  // Read before FindClose, which may overwrite it. Only ERROR_NO_MORE_FILES means the listing is
  // complete; another code discards the entries gathered so far.
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return std::unexpected(sysError("failed to read folder", dir, err));
  return out;
}

// Without a wildcard the search yields the entry itself, so a link is described as a link and not
// as its target.
Result<DirectoryEntry> statEntry(const std::filesystem::path& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(longPathForm(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(sysError("failed to read", path, GetLastError()));
  FindClose(h);
  return fromFindData(fd);
}

}  // namespace ozmir::os
