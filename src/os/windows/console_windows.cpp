#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "os/console.h"
#include "os/termination.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace {
bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

UINT gShellCodePage = 0;  // the console's code page before ours, given back at exit

// The program writes UTF-8; a console left in its OEM code page would show
// every accent as two wrong characters. The console is the shell's too, so
// its own code page is given back when the program ends.
void showUtf8() {
  const UINT before = GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  gShellCodePage = before;
  std::atexit([] { SetConsoleOutputCP(gShellCodePage); });
}

}  // namespace

void useParentConsole() {
  if (usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE)) {
    showUtf8();
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  showUtf8();
  FILE* f = nullptr;
  if (!usable(STD_OUTPUT_HANDLE)) (void)freopen_s(&f, "CONOUT$", "w", stdout);
  if (!usable(STD_ERROR_HANDLE)) (void)freopen_s(&f, "CONOUT$", "w", stderr);
  // Ctrl+C of that console now reaches this process.
  reserveTerminationSignals();
}

std::vector<std::string> commandArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(fromWide(wide[i]));
  LocalFree(wide);
  return args;
}

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace ozmir::os
