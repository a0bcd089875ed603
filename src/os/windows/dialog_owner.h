#pragma once
// The owner of a file dialog the program shows over its window. The window
// is Edge's, in another process: a dialog owned by it would tie the input of
// both processes together and disable Edge's window from here, and Windows
// lets only the process the user works in bring a window to the front. So
// each dialog gets an owner of its own, in this process and on the dialog's
// thread: an empty window at the middle of the program's window, brought to
// the front, which gives the front back to the program's window when the
// dialog is over.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ozmir::os {

class DialogOwner {
public:
  // `over`: the program's window, or null (the dialog then opens where
  // Windows puts it).
  explicit DialogOwner(HWND over);
  ~DialogOwner();
  DialogOwner(const DialogOwner&) = delete;
  DialogOwner& operator=(const DialogOwner&) = delete;

  HWND hwnd() const { return hwnd_; }

private:
  HWND over_ = nullptr;
  HWND hwnd_ = nullptr;
};

// Brings `w` (of this thread) to the front even when another process has it:
// this thread borrows the foreground thread's input state for the moment,
// which is what lets a program answering a click in its own page take the
// front from the browser that shows the page.
void bringToFront(HWND w);

}  // namespace ozmir::os
