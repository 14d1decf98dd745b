/*
 * Keeps one mousepad process and the X id of its window, and drives that window by running
 * xdotool. The constructor writes the document, starts the program and polls until it has the
 * window id, which the other methods all rely on. Text comes back through the file, not the
 * screen: the save is sent as a key press, and the file is read once the window title carries no
 * unsaved mark.
 */
#include "support/e2e/editor.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace morvi::test {
namespace {

std::string window_name(unsigned long window) {
  auto name = process::run({"xdotool", "getwindowname", std::to_string(window)});
  return name.exit_status == 0 ? name.out : "";
}

void keys(unsigned long window, const std::vector<std::string>& names) {
  // One xdotool call focuses the window, waits for that and then sends the keys. The key command
  // names no window, so its keys go to whichever one has the focus.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                   "key",     "--delay",     "40"};
  argv.insert(argv.end(), names.begin(), names.end());
  process::check_run(argv);
}

}  // namespace

Editor::Editor(const std::string& folder, const std::string& text)
    : document_(folder + "/doc.txt") {
  // Written before mousepad starts, so that the program finds the document with its text in place.
  write_file(document_, text);
  mousepad_ = std::make_unique<Child>(
      std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + folder + "/.config",
                               "XDG_DATA_HOME=" + folder + "/.local/share",
                               "XDG_CACHE_HOME=" + folder + "/.cache", "GSETTINGS_BACKEND=memory",
                               "mousepad", "--disable-server", document_},
      false);
  const std::string pid = std::to_string(mousepad_->pid());
  const bool shown = eventually(
      [&] {
        auto found = process::run({"xdotool", "search", "--onlyvisible", "--pid", pid});
        std::istringstream ids(found.out);
        return found.exit_status == 0 && static_cast<bool>(ids >> window_);
      },
      std::chrono::seconds(30));
  if (!shown) throw std::runtime_error("mousepad did not show its window");
}

void Editor::move_to(int x, int y) const {
  process::check_run({"xdotool", "windowmove", "--sync", std::to_string(window_), std::to_string(x),
                      std::to_string(y)});
}

// Not raised: it would cover the bubbles, which a test clicks next.
void Editor::focus() const {
  process::check_run({"xdotool", "windowfocus", "--sync", std::to_string(window_)});
}

void Editor::press(const std::vector<std::string>& names) const {
  focus();
  keys(window_, names);
}

void Editor::select_lines(int first, int count) const {
  focus();
  std::vector<std::string> names = {"ctrl+Home"};
  for (int i = 0; i < first; ++i) names.push_back("Down");
  names.push_back("Home");
  for (int i = 1; i < count; ++i) names.push_back("shift+Down");
  names.push_back("shift+End");
  keys(window_, names);
}

std::string Editor::save_and_read() const {
  focus();
  keys(window_, {"ctrl+s"});
  // The title marks an unsaved document with a "*" in front.
  if (!eventually([&] { return !window_name(window_).starts_with("*"); })) {
    throw std::runtime_error("mousepad did not save " + document_);
  }
  return read_file(document_);
}

}  // namespace morvi::test
