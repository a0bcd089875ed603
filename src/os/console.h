#pragma once
// The terminal of a command run from a shell or a scheduler.
namespace ozmir::os {

// A program built without a console of its own (the Windows program is a
// windowed one) takes the console of the shell that started it, so that its
// lines reach the terminal; output already redirected (to a file, a pipe)
// stays where it goes. Nothing to do elsewhere.
void useParentConsole();

// Whether standard output is a terminal: a progress line is then redrawn in
// place, otherwise plain lines are written.
bool standardOutputIsTerminal();

}  // namespace ozmir::os
