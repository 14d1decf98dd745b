/*
 * Drives X clients from the test's side: fixture programs run as children whose stdout lines are
 * read in order, and xclip, xdotool and Xvfb do the rest. A Peer is usable once its "ready" line
 * has given the window id; wait_for() and reports_until_mark() then consume the same stream of
 * lines, so what one has read the other does not see. Questions to the server go over short
 * connections of their own.
 */
#include "support/x11/peers.h"

// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "support/eventually.h"

namespace morvi::test {
namespace {

using Clock = std::chrono::steady_clock;

// A connection for one question, closed again.
class Display_ {
 public:
  Display_() : d(XOpenDisplay(nullptr)) {
    if (!d) throw std::runtime_error("no X display");
  }
  ~Display_() { XCloseDisplay(d); }
  Display* d;
};

// Xvfb resets when its last client leaves and drops a client that connects meanwhile: a
// test whose connections come and go (an xclip ending, a clipboard read) could lose the
// display between two steps. One connection held for the whole program keeps it up. The
// first may meet the reset after the program before, so it is tried again for a while.
class HoldDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without DISPLAY there is nothing to hold, and tests that need no X can still run. Running
    // out of time is not reported here either: display_ just stays null.
    if (!std::getenv("DISPLAY")) return;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(display_ = XOpenDisplay(nullptr)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
};

// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// and deletes the object.
[[maybe_unused]] ::testing::Environment* const hold_display =
    ::testing::AddGlobalTestEnvironment(new HoldDisplay);

Window clipboard_owner() {
  Display_ x;
  return XGetSelectionOwner(x.d, XInternAtom(x.d, "CLIPBOARD", False));
}

}  // namespace

Peer::Peer(const std::string& program, const std::vector<std::string>& args,
           const std::string& ready_after)
    : child_(
          [&] {
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
          }(),
          true) {
  // "ready 4194305" gives window 4194305: the prefix is 6 characters and the id is decimal.
  std::string ready = wait_for("ready ");
  window_ = std::stoul(ready.substr(6));
  // KeyRecorder needs this second wait: it selects raw events only after "ready", and keys sent in
  // between would leave no raw report.
  if (!ready_after.empty()) wait_for(ready_after);
}

std::string Peer::wait_for(const std::string& prefix, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The time is shared by all lines read: with 5 seconds given and 2 spent on other lines, the
    // next read gets 3. Lines without the prefix are dropped.
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    std::string line = child_.next_line(left > 0 ? left : 0);
    if (line.starts_with(prefix)) return line;
  }
}

// The mark travels through the server behind the events already queued for the peer, so its report
// closes the list of what they caused. The mark itself is consumed but not returned.
std::vector<std::string> Peer::reports_until_mark() {
  {
    Display_ x;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(x.d, "MORVI_MARK", False);
    event.xclient.format = 32;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(x.d, window_, False, NoEventMask, &event);
    XSync(x.d, False);
  }
  std::vector<std::string> reports;
  for (;;) {
    std::string line = child_.next_line();
    if (line == "mark") return reports;
    reports.push_back(line);
  }
}

FrontApp::FrontApp() : Peer(MORVI_FRONT_APP, {}) {}
FrontApp::FrontApp(const std::string& selected) : Peer(MORVI_FRONT_APP, {selected}) {}
// The flag goes in through the constructor for selected text. Waiting for "owner" means the
// clipboard is already taken when the caller gets the app.
std::unique_ptr<FrontApp> FrontApp::hung() {
  auto app = std::make_unique<FrontApp>("--hung");
  app->wait_for("owner");
  return app;
}

// "copied 6869" gives "hi"; the prefix with its space is 7 characters.
std::string FrontApp::copied() { return from_hex(wait_for("copied ").substr(7)); }
// The space in the prefix keeps "pasted-nothing" from matching; such a line is skipped and the
// wait goes on.
std::string FrontApp::pasted() { return from_hex(wait_for("pasted ").substr(7)); }

KeyRecorder::KeyRecorder() : Peer(MORVI_KEY_RECORDER, {}, "recording") {}

HeldKeys::HeldKeys(std::vector<std::string> keys) : keys_(std::move(keys)) {
  std::vector<std::string> argv = {"xdotool", "keydown"};
  argv.insert(argv.end(), keys_.begin(), keys_.end());
  process::check_run(argv);
}

// The server keeps the keys down after the first xdotool has exited, so a second run has to
// release them, or later tests would start with them held.
HeldKeys::~HeldKeys() {
  std::vector<std::string> argv = {"xdotool", "keyup"};
  argv.insert(argv.end(), keys_.begin(), keys_.end());
  process::run(argv);
}

KeyGrab::KeyGrab(const std::string& keysym) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("no X display");
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  // AnyModifier takes the key with whatever modifiers are down. The grab belongs to this
  // connection, which therefore stays open for the object's life; closing it ends the grab.
  XGrabKey(d, code, AnyModifier, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  display_ = d;
}

KeyGrab::~KeyGrab() { XCloseDisplay(display_); }

void ask_for_clipboard_and_leave(const std::string& target) {
  Display_ x;
  Window window = XCreateSimpleWindow(x.d, DefaultRootWindow(x.d), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(x.d, XInternAtom(x.d, "CLIPBOARD", False),
                    XInternAtom(x.d, target.c_str(), False), XInternAtom(x.d, "MORVI_GONE", False),
                    window, CurrentTime);
  // Handled right after the request, before the owner can answer it.
  XDestroyWindow(x.d, window);
  // Both requests have been handled by the server when this returns.
  XSync(x.d, False);
}

namespace {

std::string content_file(const TempDir& dir, const std::string& bytes) {
  std::string path = dir.file("content");
  write_file(path, bytes);
  return path;
}

}  // namespace

XclipOwner::XclipOwner(const std::string& target, const std::string& bytes)
    : file_(content_file(dir_, bytes)),
      before_(clipboard_owner()),
      child_({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file_}, false) {
  // xclip takes the selection once it has read the file: the owner is a new window then.
  bool owned = eventually([&] {
    // The owner must differ from the one noted before xclip started, or a previous owner would
    // pass for the new one.
    Window now = clipboard_owner();
    return now != None && now != before_;
  });
  if (!owned) throw std::runtime_error("timed out: xclip owns the clipboard");
}

std::string xclip_out(const std::string& target) {
  return process::run({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
}

bool clipboard_offers(const std::string& target) {
  // Whole lines are compared: the added newline lets the first line match too, and "STRING" is not
  // found inside "UTF8_STRING".
  return ("\n" + xclip_out("TARGETS")).find("\n" + target + "\n") != std::string::npos;
}

std::vector<std::string> with_prefix(const std::vector<std::string>& reports,
                                     const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& r : reports) {
    // With the prefix "raw ", "raw press c" is kept as "press c" and "key press c 0x0" is left
    // out.
    if (r.starts_with(prefix)) kept.push_back(r.substr(prefix.size()));
  }
  return kept;
}

PrivateDisplay::PrivateDisplay(const std::vector<std::string>& server_args)
    : server_(
          [&] {
            // With -displayfd Xvfb picks a free display number itself and writes it to that
            // descriptor when it is ready for clients; the number 7 makes the name ":7". The 3
            // here and the one given to server_ below must agree.
            std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
            argv.insert(argv.end(), server_args.begin(), server_args.end());
            return argv;
          }(),
          true, 3) {
  try {
    name_ = ":" + server_.next_line(20);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Xvfb did not start");
  }
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Reads two digits a byte: "6869" gives "hi". An odd last digit is dropped, and an empty string
  // gives an empty result.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace morvi::test
