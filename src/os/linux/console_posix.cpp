/*
 * Passes the arguments on without the program's name and asks isatty about standard output.
 */
#include <unistd.h>

#include <cstdio>

#include "os/console.h"

namespace ozmir::os {

void useParentConsole() {}

std::vector<std::string> commandArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace ozmir::os
