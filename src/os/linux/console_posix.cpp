#include <unistd.h>

#include <cstdio>

#include "os/console.h"

namespace ozmir::os {

void useParentConsole() {}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace ozmir::os
