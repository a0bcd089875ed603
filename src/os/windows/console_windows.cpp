#include <windows.h>

#include <cstdio>

#include "os/console.h"
#include "os/termination.h"

namespace ozmir::os {
namespace {
bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}
}  // namespace

void useParentConsole() {
  if (usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* f = nullptr;
  if (!usable(STD_OUTPUT_HANDLE)) (void)freopen_s(&f, "CONOUT$", "w", stdout);
  if (!usable(STD_ERROR_HANDLE)) (void)freopen_s(&f, "CONOUT$", "w", stderr);
  // Ctrl+C of that console now reaches this process.
  reserveTerminationSignals();
}

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace ozmir::os
