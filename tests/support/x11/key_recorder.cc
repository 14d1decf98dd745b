// A recording X client: a focused window that reports every key event it gets, with its
// state, and every synthetic key event the server takes as an XInput 2 raw event. Raw
// events show what was sent even where the window sees nothing: the server drops the
// release of a key that is not down before any window hears of it.
//   raw press|release <keysym>

#include <X11/extensions/XInput2.h>

#include "support/x11/fixture_window.h"

using namespace morvi::test;

int main() {
  FocusedWindow w = open_focused_window();
  int opcode, event_base, error_base;
  if (!XQueryExtension(w.display, "XInputExtension", &opcode, &event_base, &error_base)) {
    return 2;
  }
  int major = 2, minor = 0;
  XIQueryVersion(w.display, &major, &minor);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(w.display, DefaultRootWindow(w.display), &mask, 1);
  XSync(w.display, False);
  report("recording");

  for (;;) {
    XEvent event;
    XNextEvent(w.display, &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      report(key_report(event.xkey));
    } else if (is_mark(w, event)) {
      report("mark");
    } else if (event.type == GenericEvent && event.xcookie.extension == opcode &&
               XGetEventData(w.display, &event.xcookie)) {
      auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
      report(std::string("raw ") +
             (event.xcookie.evtype == XI_RawKeyPress ? "press " : "release ") +
             keysym_name(w.display, static_cast<unsigned>(raw->detail)));
      XFreeEventData(w.display, &event.xcookie);
    }
  }
}
