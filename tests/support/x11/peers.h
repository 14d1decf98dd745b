#pragma once
// The test side of the X fixtures: the peer programs (front_app, key_recorder) started on
// the test's display, other clients holding the clipboard (xclip), and a private display
// of our own.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/temp_dir.h"

struct _XDisplay;  // Xlib's Display

namespace morvi::test {

// A fixture program with a focused window (see support/x11/fixture_window.h).
class Peer {
 public:
  // Starts it and waits until it is ready (and, for the recorder, recording).
  Peer(const std::string& program, const std::vector<std::string>& args,
       const std::string& ready_after = "");

  // Skips to the next report that begins with `prefix` and returns it.
  std::string wait_for(const std::string& prefix, double seconds = 10);
  // Every report from here up to a mark sent now: all the events the server had handled
  // before this call.
  std::vector<std::string> reports_until_mark();

 private:
  Child child_;
  unsigned long window_ = 0;
};

// The front application; with a text, that text is in its field and selected.
class FrontApp : public Peer {
 public:
  FrontApp();
  explicit FrontApp(const std::string& selected);
  // One that holds the clipboard, takes it anew on each copy, and never answers.
  static std::unique_ptr<FrontApp> hung();
  // The text of the next "copied"/"pasted" report.
  std::string copied();
  std::string pasted();
};

class KeyRecorder : public Peer {
 public:
  KeyRecorder();
};

// Keys held down by another client (xdotool) for the life of this object.
class HeldKeys {
 public:
  explicit HeldKeys(std::vector<std::string> keys);
  ~HeldKeys();

 private:
  std::vector<std::string> keys_;
};

// A hotkey listener's passive grab of one key (by its keysym name) on the root window,
// with any modifiers; while that key is down, the keyboard's events are ours.
class KeyGrab {
 public:
  explicit KeyGrab(const std::string& keysym);
  ~KeyGrab();
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;

 private:
  _XDisplay* display_;
};

// A client that asks for the clipboard as `target` and is gone before the answer.
void ask_for_clipboard_and_leave(const std::string& target);

// Another client (xclip) holding the clipboard with one target; returns once it owns it.
class XclipOwner {
 public:
  XclipOwner(const std::string& target, const std::string& bytes);

 private:
  TempDir dir_;
  std::string file_;      // what xclip offers, read at its start
  unsigned long before_;  // the owner before xclip
  Child child_;
};

// The clipboard converted to `target` by xclip ("" when refused).
std::string xclip_out(const std::string& target);
// Whether the clipboard's TARGETS name `target`.
bool clipboard_offers(const std::string& target);

// The reports that begin with `prefix`, without it.
std::vector<std::string> with_prefix(const std::vector<std::string>& reports,
                                     const std::string& prefix);

// A display of our own (Xvfb), e.g. one without XTest: `Xvfb -extension XTEST`.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::vector<std::string>& server_args);
  const std::string& name() const { return name_; }

 private:
  Child server_;
  std::string name_;
};

std::string from_hex(const std::string& hex);

}  // namespace morvi::test
