#pragma once
// Which way this desktop shows a modal text dialog: by `osascript` where it is on PATH (as
// on macOS), else by the toolkit's own dialog. The one place that makes the choice.

namespace morvi::dialog {

enum class Route { osascript, toolkit };

// Asked afresh at each dialog; any thread.
Route route();

}  // namespace morvi::dialog
