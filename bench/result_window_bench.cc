// The result window's opening: notification_center on the GUI thread, from the call until
// the window first paints, for the longest selection the request road takes (1,900 words
// of 300 characters each, none of which fits a line) against a one-line selection, with
// the same result in both. Also until the loop first idles with the window open, which is
// once GTK has laid out all of the message in the background. Needs an X display (bench/run
// provides one).

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Morvi/road_fixture.h"
#include "platform/toolkit/toolkit.h"
#include "ratio.h"

namespace {

using morvi::test::Road;

std::string words(int count, int length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += std::string(length, static_cast<char>('a' + i % 26));
  }
  return text;
}

const std::string kResult = words(300, 8);

bool is_result_window(wxObject* object) {
  auto* dialog = dynamic_cast<wxDialog*>(object);
  return dialog && dialog->IsModal() && dialog->GetTitle() == "Morvi";
}

// Sees the result window's first paint.
class FirstPaint : public wxEventFilter {
 public:
  using Clock = std::chrono::steady_clock;
  FirstPaint() { wxEvtHandler::AddFilter(this); }
  ~FirstPaint() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (!painted && event.GetEventType() == wxEVT_PAINT &&
        is_result_window(event.GetEventObject())) {
      painted = Clock::now();
    }
    return Event_Skip;
  }
  std::optional<Clock::time_point> painted;
};

struct Opening {
  double painted = 0, idle = 0;  // seconds from the click
};

// The result window of a click on the result bubble of `selected`, open until the loop
// first idles with it painted.
Opening open_once(Road& road, const std::string& selected) {
  using Clock = FirstPaint::Clock;
  FirstPaint paint;
  const auto clicked = Clock::now();
  auto idle = clicked;
  auto on_idle = [&](wxIdleEvent& event) {
    event.Skip();
    if (!paint.painted) return;
    for (wxWindow* top : wxTopLevelWindows) {
      if (is_result_window(top)) {
        idle = Clock::now();
        static_cast<wxDialog*>(top)->EndModal(wxID_CANCEL);
      }
    }
  };
  wxTheApp->Bind(wxEVT_IDLE, on_idle);
  road.app().notification_center(
      {.clickable = true, .title = "Summarize: " + selected, .message = kResult});
  wxTheApp->Unbind(wxEVT_IDLE, on_idle);
  auto seconds = [&](Clock::time_point t) {
    return std::chrono::duration<double>(t - clicked).count();
  };
  return {seconds(paint.painted.value_or(clicked)), seconds(idle)};
}

std::map<std::string, std::vector<double>> idle_seconds;

void open_window(benchmark::State& state, const std::string& name, const std::string& selected) {
  Road road({.journal = false});
  for (auto _ : state) {
    const Opening opening = open_once(road, selected);
    state.SetIterationTime(opening.painted);
    idle_seconds[name].push_back(opening.idle);
  }
}

void BM_longest_selection(benchmark::State& state) {
  open_window(state, "longest", words(1900, 300));
}
void BM_one_line_selection(benchmark::State& state) {
  open_window(state, "one line", "The quarterly numbers are up.");
}

BENCHMARK(BM_longest_selection)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime();
BENCHMARK(BM_one_line_selection)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  morvi::toolkit::start(argc, argv);
  auto medians = morvi::bench::run_benchmarks(argc, argv);
  std::printf(
      "result window, longest selection: %.3f s to its first paint, %.3f s until all "
      "of it is laid out\n",
      medians["BM_longest_selection"], morvi::bench::median(idle_seconds["longest"]));
  morvi::bench::print_time_ratio("result window, longest selection vs a one-line selection",
                                 medians["BM_longest_selection"], medians["BM_one_line_selection"],
                                 3.0);
  return 0;
}
