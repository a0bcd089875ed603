// Stopping the program and looking at its processes, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>

#include "core/path_utf8.h"
#include "os/process.h"
#include "program_harness.h"

namespace ozmir::test {

bool sendCtrlC(int pid) {
  // Typed into the program's console, as a user does: this process borrows
  // that console for the moment and lets the event pass by itself.
  // (GenerateConsoleCtrlEvent would reach only the caller's own process
  // group under wine.)
  FreeConsole();
  if (!AttachConsole(static_cast<DWORD>(pid))) return false;
  SetConsoleCtrlHandler(nullptr, TRUE);
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  bool sent = false;
  if (input != INVALID_HANDLE_VALUE) {
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      keys[i].Event.KeyEvent.bKeyDown = i == 0;
      keys[i].Event.KeyEvent.wRepeatCount = 1;
      keys[i].Event.KeyEvent.wVirtualKeyCode = 'C';
      keys[i].Event.KeyEvent.uChar.UnicodeChar = L'C' - 64;
      keys[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    sent = WriteConsoleInputW(input, keys, 2, &written) && written == 2;
    CloseHandle(input);
  }
  // The event reaches every process of the console, this one included,
  // after the call returns.
  Sleep(500);
  FreeConsole();
  SetConsoleCtrlHandler(nullptr, FALSE);
  return sent;
}

Result<os::ExitStatus> HeadlessProgram::stop() {
  if (!sendCtrlC(process_->pid())) return fail("the program has no console to send Ctrl+C to");
  return process_->wait(Cancel::none().withTimeout(std::chrono::seconds(30)));
}

void HeadlessProgram::crash() {
  (void)process_->kill();
  (void)process_->wait();
}

std::vector<int> childProcesses(int parent, const std::string& name) {
  std::vector<int> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  const std::string exe = os::executableName(name);
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    std::string n = core::pathToUtf8(std::filesystem::path(e.szExeFile));
    if (static_cast<int>(e.th32ParentProcessID) == parent && (n == name || n == exe))
      found.push_back(static_cast<int>(e.th32ProcessID));
  }
  CloseHandle(snap);
  return found;
}

bool processRuns(int pid) { return os::isProcessAlive(pid); }

}  // namespace ozmir::test
