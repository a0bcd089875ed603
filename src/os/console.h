#pragma once
// The terminal of a command run from a shell or a scheduler.
#include <string>
#include <vector>

namespace ozmir::os {

// A program built without a console of its own (the Windows program is a
// windowed one) takes the console of the shell that started it, so that its
// lines reach the terminal; output already redirected (to a file, a pipe)
// stays where it goes. The console shows what is written as UTF-8. Nothing
// to do elsewhere.
void useParentConsole();

// The arguments after the program's name, as UTF-8. On Windows they are
// read from the wide command line: the narrow argv is in the ANSI code page,
// where "Documents partagés" may already have lost its accent.
std::vector<std::string> commandArguments(int argc, char** argv);

// Whether standard output is a terminal: a progress line is then redrawn in
// place, otherwise plain lines are written.
bool standardOutputIsTerminal();

}  // namespace ozmir::os
