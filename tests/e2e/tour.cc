// morvi-tour: a short tour of a running Morvi on the private desktop, taken as a person
// takes it: a hotkey on text highlighted in an editor, a skill chosen from the tray menu,
// the result bubble clicked open, the memory window. Each step is checked against what the
// screen, the editor's saved document and the backend's request log show, and leaves a
// screenshot in a folder. Exits 0 only when every step showed what it should.
//
//   morvi-tour --shots DIR --requests FILE
//
// It runs inside tests/support/desktop/desktop-session.sh, with morvi already started
// against the demo backend whose request log is FILE; scripts/run sets all that up.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo-backend/skills.h"
#include "demo-backend/transforms.h"
#include "support/e2e/demo_backend.h"
#include "support/e2e/editor.h"
#include "support/e2e/person.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::test::e2e {
namespace {

// A step that did not show what it should; the text says what was missing.
class Failed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void check(bool ok, const std::string& what) {
  if (!ok) throw Failed(what);
}

class Tour {
 public:
  Tour(std::string shots, std::string requests)
      : shots_(std::move(shots)), requests_(std::move(requests)) {}

  // Runs the steps in order and stops at the first that fails; true when none did.
  bool run() {
    return step("start", "Morvi ready in the tray", [&] { start(); }) &&
           step("1-hotkey", "a hotkey on highlighted text",
                [&] { hotkey_on_line(0, "writing__fix_sentence_case", demo::sentence_case); }) &&
           step("2-menu", "a skill chosen from the tray menu", [&] { skill_from_menu(); }) &&
           step("4-result-window", "the result bubble clicked open", [&] { result_window(); }) &&
           step("5-memory-window", "something remembered, then the memory window",
                [&] { memory_window(); });
  }

 private:
  // Runs one step and says how it went, with the screenshots it took; a step that fails
  // leaves a screenshot of the moment, <name>-failed.png.
  bool step(const std::string& name, const std::string& what, const std::function<void()>& body) {
    std::printf("morvi-tour: %s ... ", what.c_str());
    std::fflush(stdout);
    taken_.clear();
    try {
      body();
      std::string shots;
      for (const auto& file : taken_) shots += ", " + file;
      std::printf("ok%s\n", shots.c_str());
      return true;
    } catch (const std::exception& e) {
      const std::string file = shots_ + "/" + name + "-failed.png";
      try {
        screenshot(file);
      } catch (const std::exception&) {
      }
      std::printf("FAILED: %s (%s)\n", e.what(), file.c_str());
      return false;
    }
  }

  void shoot(const std::string& name) {
    taken_.push_back(shots_ + "/" + name + ".png");
    screenshot(taken_.back());
  }

  std::string document() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }

  void start() {
    check(eventually(
              [] {
                for (const auto& call : desktop::notify_calls()) {
                  if (call.summary == "Morvi is ready to use") return true;
                }
                return false;
              },
              std::chrono::seconds(60)),
          "no \"Morvi is ready to use\"");
    icon_ = std::make_unique<StatusIcon>("morvi");
    idle_ = icon_->settled_picture();
    lines_ = {"hELLO FROM THE TOUR. this line was fixed by a hotkey.",
              "this line was turned into capitals from the menu.", "I like green tea."};
    editor_ = std::make_unique<Editor>(folder_.path(), document());
    // Below the menu and beside the bubbles, so that the screenshots show all three.
    editor_->move_to(380, 400);
  }

  // After the trigger: the result notification, the icon idle again, the result below the
  // line in the saved document and the request in the backend's log.
  void expect_result_below(size_t line, const Json& skill, const std::string& result,
                           const Notifications& since) {
    const std::string text = lines_[line];
    const std::string title = skill["name"].get<std::string>() + ": " + text;
    auto shown = since.wait_for(title);
    check(shown && shown->body == result, "no result notification \"" + title + "\"");
    check(icon_->comes_to_show(idle_), "the status icon did not turn idle");
    lines_.insert(lines_.begin() + static_cast<long>(line) + 1, {result, ""});
    check(editor_->save_and_read() == document(), "the result is not below the line");
    auto runs = skill_runs_in(read_request_log(requests_));
    check(!runs.empty() && runs.back()["task"] == skill["sid"] && runs.back()["query"] == text,
          "the backend did not get the request");
  }

  void hotkey_on_line(size_t line, const std::string& sid,
                      std::string (*transform)(const std::string&)) {
    const Json skill = skill_with_sid(hierarchy_, sid);
    editor_->select_lines(static_cast<int>(line));
    const Notifications since;
    press_hotkey(skill["hotkey"]);
    expect_result_below(line, skill, transform(lines_[line]), since);
    shoot("1-hotkey");
  }

  void skill_from_menu() {
    const size_t line = 3;  // below the first result and its blank line
    const Json skill = skill_with_sid(hierarchy_, "writing__upper_case");
    editor_->select_lines(static_cast<int>(line));
    const Notifications since;
    icon_->choose(menu_keys(hierarchy_, "Writing", skill["name"]), [&] { shoot("2-menu"); });
    expect_result_below(line, skill, demo::upper_case(lines_[line]), since);
    shoot("3-menu-result");
  }

  void result_window() {
    click_newest_bubble();
    auto window = wait_for_window("Morvi");
    check(window.has_value(), "no \"Morvi\" window after the click on the bubble");
    check(text_in(*window) == lines_[4], "the window does not hold the result");
    shoot("4-result-window");
    keys_in(*window, {"Escape"});
    check(window_goes(*window), "the window did not close");
  }

  void memory_window() {
    const size_t line = 6;
    const Json skill = skill_with_sid(hierarchy_, "memorize__remember");
    editor_->select_lines(static_cast<int>(line));
    const Notifications since;
    press_hotkey(skill["hotkey"]);
    check(since.wait_for(skill["name"].get<std::string>() + ": " + lines_[line]).has_value(),
          "no notification of the remembered text");
    check(icon_->comes_to_show(idle_), "the status icon did not turn idle");

    icon_->choose(menu_keys(hierarchy_, "Memorize", "View/edit"));
    auto window = wait_for_window("Morvi memory");
    check(window.has_value(), "no \"Morvi memory\" window");
    check(text_in(*window).find(lines_[line]) != std::string::npos,
          "the memory does not hold the remembered text");
    shoot("5-memory-window");
    keys_in(*window, {"Escape"});
    check(window_goes(*window), "the memory window did not close");
  }

  const std::string shots_;
  const std::string requests_;
  const Json hierarchy_ = demo::skill_hierarchy();
  TempDir folder_;  // the editor's document and its settings
  std::unique_ptr<StatusIcon> icon_;
  std::string idle_;
  std::vector<std::string> lines_;
  std::vector<std::string> taken_;  // the screenshots of the step under way
  std::unique_ptr<Editor> editor_;
};

}  // namespace
}  // namespace morvi::test::e2e

int main(int argc, char** argv) {
  std::string shots, requests;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--shots") shots = argv[i + 1];
    if (flag == "--requests") requests = argv[i + 1];
  }
  if (shots.empty() || requests.empty() || argc != 5) {
    std::fprintf(stderr, "usage: morvi-tour --shots DIR --requests FILE\n");
    return 2;
  }
  std::filesystem::create_directories(shots);
  return morvi::test::e2e::Tour(shots, requests).run() ? 0 : 1;
}
