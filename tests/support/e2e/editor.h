#pragma once
// A real editor as the front application: mousepad with one document, driven with the
// keyboard as a person would (through xdotool), its document saved and read back.
// mousepad runs without its D-Bus server, so two never merge into one, and with settings
// of its own in the document's folder, so nothing of the user's is read or written.

#include <memory>
#include <string>
#include <vector>

#include "support/child.h"

namespace morvi::test {

class Editor {
 public:
  // Writes `text` to `folder`/doc.txt and opens it; returns once its window shows.
  // Throws when mousepad does not come up.
  Editor(const std::string& folder, const std::string& text);

  // Puts its window with the top left corner at x, y on the screen.
  void move_to(int x, int y) const;
  // Gives the editor the keyboard focus.
  void focus() const;
  // Gives it the focus and presses keys (xdotool names) there: "ctrl+c" copies as a
  // person does.
  void press(const std::vector<std::string>& keys) const;
  // Highlights `count` whole lines from line `first` (0 is the first line), without the
  // line end after the last one.
  void select_lines(int first, int count = 1) const;
  // Saves (Ctrl+S) and returns the document as it is on disk once saved.
  std::string save_and_read() const;

 private:
  std::string document_;
  std::unique_ptr<Child> mousepad_;
  unsigned long window_ = 0;
};

}  // namespace morvi::test
