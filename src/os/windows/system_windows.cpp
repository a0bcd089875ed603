// Pipes, program look-up, liveness and the exec stand-in on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "core/text.h"
#include "os/process.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace fs = std::filesystem;

namespace detail {
Result<std::size_t> readPipe(NativeHandle h, char* buf, std::size_t n) {
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(h), buf, static_cast<DWORD>(n), &got, nullptr)) return got;
  DWORD e = GetLastError();
  // The writer has closed its end: this is the normal end of the stream, told to the caller as 0
  // bytes and not as an error.
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return std::size_t{0};
  return fail("read: " + lastErrorText(e));
}

void closePipe(NativeHandle h) {
  if (h) CloseHandle(reinterpret_cast<HANDLE>(h));
}
}  // namespace detail

bool isProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Being refused access proves that the process exists, for instance under another user; other
  // failures count as not running.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so the exit
  // code decides.
  bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

Result<fs::path> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail("GetModuleFileName: " + lastErrorText());
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a whole
    // path. Otherwise the buffer doubles, from 260 to 520 characters and on, and the call is
    // repeated.
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string executableName(std::string_view base) { return std::string(base) + ".exe"; }

// Takes the first regular file in PATH order. The name is used as given, with no extension added,
// so it must already carry its ".exe".
std::optional<fs::path> findOnPath(std::string_view name, const fs::path& skip) {
  const wchar_t* path = _wgetenv(L"PATH");
  if (!path) return std::nullopt;
  std::error_code ec;
  fs::path skipReal = skip.empty() ? fs::path() : fs::weakly_canonical(skip, ec);
  for (const auto& dir : splitText(fromWide(path), ';')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(toWide(dir)) / toWide(name);
    if (!fs::is_regular_file(candidate, ec)) continue;
    // Comparing resolved paths passes over the skipped program even when PATH reaches it by
    // another spelling or a link.
    if (!skipReal.empty() && fs::weakly_canonical(candidate, ec) == skipReal) continue;
    return candidate;
  }
  return std::nullopt;
}

Status execReplace(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv) {
  // Windows has no exec: run the program on this process's streams and leave
  // with its exit status.
  Command cmd{.spec = {.program = program, .args = args, .extraEnv = extraEnv, .output = Output::Inherit}};
  // From here the function returns only if starting or waiting fails; otherwise std::exit ends
  // this process without running the destructors of local objects on the stack.
  OZ_CHECK(cmd.start());
  auto status = OZ_TRY(cmd.process->wait());
  std::exit(status.code);
}

}  // namespace ozmir::os
