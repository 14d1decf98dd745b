#pragma once
// The set-up windows of this process as a test sees them: found among wx's top-level
// windows, their parts in screen pixels. shown() belongs on the GUI thread; the _now forms
// hand over to it from any thread.

#include <string>
#include <vector>

#include "support/desktop/desktop.h"

namespace morvi::test::primer_probe {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct ShownButton {
  desktop::Rect rect;
  Size picture;                 // the size of the bitmap it shows
  bool without_relief = false;  // GTK draws no button frame around the picture
};

struct Shown {
  std::string kind;  // "accessibility" or "notification"
  std::string title;
  unsigned long xid = 0;  // the frame's X window
  desktop::Rect frame;    // outer
  desktop::Rect panel;
  bool white_panel = false;
  desktop::Rect image;               // the guide's control
  Size picture;                      // the guide's bitmap
  std::vector<ShownButton> buttons;  // left to right
};

// The set-up windows that show now: on screen, not closed, not being deleted.
std::vector<Shown> shown();
std::vector<Shown> shown_now();

// Closes each of them as its close box does; returns at once.
void close_all_now();

}  // namespace morvi::test::primer_probe
