// The time from a key press (XTest) to the start of a hotkey's handler, against the time
// the same X server takes to deliver that press to a plain client that selects key events
// on a focused window. Both receivers wait the same way (poll on their connection, then
// a time stamp that the pressing thread watches), so what the figure adds up is the
// listener's own work: the grab, the end of the keyboard grab before the handler, the
// repeat check. Run under bench/run, which gives it a display of its own: it presses keys.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/x11/hotkeys.h"
#include "ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

// When the receiver saw the latest press, in Clock ticks.
std::atomic<Clock::rep> arrived{0};

void note_arrival() { arrived = Clock::now().time_since_epoch().count(); }

// The user's hands: Ctrl+K pressed and let go through XTest, one connection of their own.
class Hands {
 public:
  Hands() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display");
    ctrl_ = XKeysymToKeycode(display_, XK_Control_L);
    k_ = XKeysymToKeycode(display_, XK_k);
  }
  ~Hands() { XCloseDisplay(display_); }

  // Ctrl goes down first; the press timed is the one of K. The time until its arrival, or
  // zero when nothing arrived within a second.
  double press_and_release() {
    XTestFakeKeyEvent(display_, ctrl_, True, CurrentTime);
    XSync(display_, False);
    Clock::rep before = arrived;
    Clock::time_point sent = Clock::now();
    XTestFakeKeyEvent(display_, k_, True, CurrentTime);
    XFlush(display_);
    while (arrived == before && Clock::now() - sent < std::chrono::seconds(1)) {
    }
    Clock::rep at = arrived;
    XTestFakeKeyEvent(display_, k_, False, CurrentTime);
    XTestFakeKeyEvent(display_, ctrl_, False, CurrentTime);
    XSync(display_, False);
    // Let the receiver settle: a press during the listener's clean-up after a handler
    // would count as one made while the handler ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (at == before) return 0;
    return std::chrono::duration<double>(Clock::time_point(Clock::duration(at)) - sent).count();
  }

 private:
  Display* display_;
  KeyCode ctrl_, k_;
};

void time_presses(benchmark::State& state) {
  Hands hands;
  for (auto _ : state) {
    double seconds = hands.press_and_release();
    if (seconds == 0) {
      state.SkipWithError("a press did not arrive within a second");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_hotkey_handler(benchmark::State& state) {
  morvi::hotkeys::Listener listener({{"<ctrl>+k", note_arrival}});
  listener.start();
  time_presses(state);
}

// A focused window that selects key presses, read on a thread of its own.
class PlainClient {
 public:
  PlainClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display");
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window);
    for (XEvent event; XNextEvent(display_, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PlainClient() {
    char byte = 1;
    (void)::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    XCloseDisplay(display_);
  }

 private:
  void run() {
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_k) note_arrival();
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) return;
    }
  }

  Display* display_;
  int wake_[2];
  std::thread thread_;
};

void BM_plain_client_baseline(benchmark::State& state) {
  PlainClient client;
  time_presses(state);
}

BENCHMARK(BM_hotkey_handler)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400)
    ->Repetitions(5);
BENCHMARK(BM_plain_client_baseline)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("hotkeys: not measured, no X display (bench/run gives it one)\n");
    return 0;
  }
  XCloseDisplay(display);
  auto medians = morvi::bench::run_benchmarks(argc, argv);
  morvi::bench::print_time_ratio("hotkey press to handler vs press to a plain client",
                                 medians["BM_hotkey_handler"], medians["BM_plain_client_baseline"],
                                 1.5);
  return 0;
}
