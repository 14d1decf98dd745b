// A peer "front application": a focused text field with a buffer and a selection.
//   front_app [TEXT]   starts with TEXT in the buffer, all of it selected
//   front_app --hung   takes CLIPBOARD at once and again on each Ctrl+C, and never answers
//                      a request for it
// Ctrl+C with a selection takes CLIPBOARD with the selected text; Ctrl+V asks CLIPBOARD
// for UTF8_STRING and puts the answer in place of the selection. Besides the reports of
// fixture_window.h:
//   copied <hex of the text>   it now owns CLIPBOARD
//   pasted <hex of the text>   what the paste inserted
//   pasted-nothing             the owner refused
//   buffer <hex>               the buffer after a paste

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <string>

#include "support/x11/fixture_window.h"

using namespace morvi::test;

namespace {

struct Field {
  std::string buffer;
  size_t from = 0, to = 0;  // the selection, in bytes
  std::string clipboard;    // what we offer while we own CLIPBOARD
};

void answer(Display* display, const XSelectionRequestEvent& request, const Field& field) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  if (request.target == targets) {
    Atom list[] = {targets, utf8};
    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 2);
    reply.property = request.property;
  } else if (request.target == utf8) {
    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(field.clipboard.data()),
                    static_cast<int>(field.clipboard.size()));
    reply.property = request.property;
  }
  XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

std::string take_paste(Display* display, Window window, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, property, 0, 1L << 24, True, AnyPropertyType, &type, &format,
                     &count, &after, &data);
  std::string text(reinterpret_cast<char*>(data), data ? count : 0);
  if (data) XFree(data);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Field field;
  bool hung = argc > 1 && std::string(argv[1]) == "--hung";
  if (argc > 1 && !hung) {
    field.buffer = argv[1];
    field.to = field.buffer.size();
  }
  FocusedWindow w = open_focused_window();
  Display* d = w.display;
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom paste = XInternAtom(d, "FRONT_APP_PASTE", False);
  if (hung) {
    XSetSelectionOwner(d, clipboard, w.window, CurrentTime);
    if (XGetSelectionOwner(d, clipboard) == w.window) report("owner");
  }

  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      report(key_report(event.xkey));
      if (event.type != KeyPress || !(event.xkey.state & ControlMask)) continue;
      std::string key = keysym_name(d, event.xkey.keycode);
      if (key == "c" && (hung || field.to > field.from)) {
        field.clipboard = field.buffer.substr(field.from, field.to - field.from);
        XSetSelectionOwner(d, clipboard, w.window, event.xkey.time);
        if (XGetSelectionOwner(d, clipboard) == w.window) report("copied " + hex(field.clipboard));
      } else if (key == "v") {
        XConvertSelection(d, clipboard, utf8, paste, w.window, event.xkey.time);
      }
    } else if (event.type == SelectionRequest && !hung) {
      answer(d, event.xselectionrequest, field);
    } else if (event.type == SelectionNotify) {
      if (event.xselection.property == None) {
        report("pasted-nothing");
        continue;
      }
      std::string text = take_paste(d, w.window, paste);
      field.buffer.replace(field.from, field.to - field.from, text);
      field.from = field.to = field.from + text.size();
      report("pasted " + hex(text));
      report("buffer " + hex(field.buffer));
    } else if (is_mark(w, event)) {
      report("mark");
    }
  }
}
