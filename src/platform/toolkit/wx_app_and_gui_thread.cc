// The one wxApp of the process and the hand-over of work to its GUI thread.

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

#include "platform/log.h"
#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"
#include "platform/unicode.h"

namespace morvi::toolkit {
namespace {

std::atomic<bool> wx_started{false};

// Held shared while work is handed to wx's application object, and alone while wx cleans
// up at exit, so that no thread hands work to an object on its way out. Never destroyed:
// threads may hand work over while the process exits.
std::shared_mutex& hand_over() {
  static auto* mutex = new std::shared_mutex;
  return *mutex;
}
bool wx_ended = false;  // under hand_over()

// wx's own messages go to our log: no message box of its own ever pops up.
class LogToMorvi : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
    const std::string message = "wx: " + std::string(text.utf8_str());
    if (level <= wxLOG_Warning) {
      log::error_text(message);
    } else if (level <= wxLOG_Info) {
      log::info_text(message);
    }
  }
};

class ToolkitApp : public wxApp {
 public:
  bool OnInit() override {
    // The status icon lives without windows: closing the last window ends nothing.
    SetExitOnFrameDelete(false);
    wxImage::AddHandler(new wxPNGHandler);
    delete wxLog::SetActiveTarget(new LogToMorvi);
    return true;
  }

  // A handler's error goes to the log and the loop goes on.
  bool OnExceptionInMainLoop() override {
    try {
      throw;
    } catch (const std::exception& e) {
      log::error("Error in the event loop: %s", e.what());
    } catch (...) {
      log::error("Error in the event loop: unknown error");
    }
    return true;
  }
};

// In every build: wx's own handler shows a modal "An assertion failed!" window, which
// blocks the GUI thread until someone answers it.
void log_wx_assertion(const wxString& file, int line, const wxString& function,
                      const wxString& condition, const wxString& message) {
  log::error("wx assertion failed: %s:%d in %s: %s (%s)", file.utf8_str().data(), line,
             function.utf8_str().data(), message.utf8_str().data(), condition.utf8_str().data());
}

void log_failure(const char* what) noexcept {
  try {
    log::error("Error on the GUI thread: %s", what);
  } catch (...) {
  }
}

bool wx_has_ended() {
  std::shared_lock lock(hand_over());
  return wx_ended;
}

// wx frees what it made (its modules and image handlers, the application object) in
// wxEntryCleanup, which wxEntry runs after the loop; a process that simply exits runs it
// here, on the main thread once no loop runs. Work handed over after that is dropped, or
// waits as it would for a loop that no longer runs.
void clean_up_wx_at_exit() {
  if (!wxIsMainThread() || wxEventLoopBase::GetActive()) return;
  {
    std::unique_lock lock(hand_over());
    wx_ended = true;
  }
  wxEntryCleanup();
}

}  // namespace

void start(int& argc, char** argv) {
  if (wx_started.load()) throw std::logic_error("the toolkit is started already");
  wxSetAssertHandler(log_wx_assertion);
  wxApp::SetInstance(new ToolkitApp);
  if (!wxEntryStart(argc, argv)) {
    throw std::runtime_error("Cannot start the toolkit: no display (is DISPLAY set?)");
  }
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    throw std::runtime_error("Cannot start the toolkit");
  }
  wx_started = true;
  std::atexit(clean_up_wx_at_exit);
}

bool started() { return wx_started.load(); }

bool on_gui_thread() { return started() && wxIsMainThread(); }

void run_on_gui(std::function<void()> fn) {
  if (!started()) throw std::logic_error("the toolkit is not started");
  if (wxIsMainThread()) {
    fn();
    return;
  }
  // If wx drops the call unrun, the promise breaks and the waiter gets an error.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  {
    std::shared_lock lock(hand_over());
    if (!wx_ended) {
      wxTheApp->CallAfter([fn = std::move(fn), done] {
        try {
          fn();
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      });
    }
  }
  try {
    result.get();
  } catch (const std::future_error&) {
    if (!wx_has_ended()) throw;
    // Dropped by the clean-up at exit: the process is ending under this thread.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
}

void post_to_gui(std::function<void()> fn) {
  if (!started()) return;
  std::shared_lock lock(hand_over());
  if (wx_ended || !wxTheApp) return;
  wxTheApp->CallAfter([fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log_failure(e.what());
    } catch (...) {
      log_failure("unknown error");
    }
  });
}

namespace detail {

void end_main_loop() {
  // ExitMainLoop() does nothing while a modal window's loop is the active one, and the
  // main loop would run on after it.
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  }
  wxEventLoopBase* main_loop = wxTheApp->GetMainLoop();
  if (main_loop) main_loop->ScheduleExit();  // there is one while run() lasts
}

wxString wx_text(const std::string& text) {
  return wxString::FromUTF8(unicode::to_valid_utf8(text));
}

wxImage decode_icon(const std::string& bytes, const std::string& path) {
  wxLogNull quiet;  // the error below says it once
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk()) {
    throw std::runtime_error("Cannot decode icon file: " + path);
  }
  // The tray scales the icon to its own size and keeps the picture it was given: a 256-pixel
  // picture would stay resident as a quarter of a megabyte for a few dozen pixels shown.
  const int longest = std::max(image.GetWidth(), image.GetHeight());
  if (longest > kMaxIconPixels) {
    image.Rescale(std::max(1, image.GetWidth() * kMaxIconPixels / longest),
                  std::max(1, image.GetHeight() * kMaxIconPixels / longest), wxIMAGE_QUALITY_HIGH);
  }
  return image;
}

}  // namespace detail
}  // namespace morvi::toolkit
