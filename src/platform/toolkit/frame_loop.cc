// A window's own event loop, ended by the window's destruction.

#include "platform/toolkit/frame_loop.h"

#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <stdexcept>

#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {

void run_until_closed(wxTopLevelWindow& window) {
  if (!on_gui_thread()) throw std::logic_error("run_until_closed belongs on the GUI thread");
  wxGUIEventLoop loop;
  // The loop ends when the window is gone, not when it is asked to close: a close can be
  // vetoed, and a closed frame is deleted only later, when wx is idle.
  auto end_loop = [&loop, &window](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == &window) loop.ScheduleExit();
    event.Skip();
  };
  window.Bind(wxEVT_DESTROY, end_loop);
  wxWeakRef<wxTopLevelWindow> still_there(&window);
  loop.Run();
  // Another hand may have ended the loop first; then the window lives on without it.
  if (still_there) still_there->Unbind(wxEVT_DESTROY, end_loop);
}

}  // namespace morvi::toolkit
