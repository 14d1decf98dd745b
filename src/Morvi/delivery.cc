// Delivery of a skill result by skill id: keystrokes and a paste into the front
// application, a rich-text paste, the new memory text, or a calendar invitation that is
// then opened. Errors end the delivery at the failing step and pass on.

#include "Morvi/frontend.h"

namespace morvi {

void MorviFrontend::post_action(const std::optional<std::string>& skill_id,
                                const std::string& res) {
  keyboard::KeyManager& keys = *key_manager;
  if (skill_id == "emoji__turn_into_emoji") {
    keys.press_right();
    keys.type(res);
  } else if (skill_id == "memorize__remember") {
    memory_manager->set_memory(res);
    memory_manager->update_memory_size();
    memory_manager->save_memory();
  } else if (skill_id == "email__reply") {
    keys.press_left();
    keys.press_up();
    keys.press_up();
    keys.type(res);
    keys.press_newline();
  } else if (skill_id == "review_text__proofread_(show_markup)") {
    keys.press_right();
    keys.press_newline();
    keys.type_rtf(res);
    keys.press_newline();
  } else if (skill_id == "schedule__create_an_event") {
    const std::string invite_file = nexus::get_resource_folder() + "/" + nexus::kInvitation;
    nexus::write_string_to_file(res, invite_file);
    services_.open_file(invite_file);
  } else if (skill_id == "consultants__create_slides" || skill_id == "schedule__send_event_to_me") {
    // The connector has opened the presentation; the event was only to be shown.
  } else {
    keys.press_right();
    keys.press_newline();
    keys.type(res);
    keys.press_newline();
  }
}

}  // namespace morvi
