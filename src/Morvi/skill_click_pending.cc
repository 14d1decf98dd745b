// Stands in for the request road's skill_click_callback until request_road.cc defines it;
// delete this file then. A click on a skill item fails loudly instead of doing nothing.

#include "Morvi/frontend.h"
#include "platform/errors.h"

namespace morvi {

void MorviFrontend::skill_click_callback(toolkit::MenuItem&) {
  throw NotImplementedError("Skill requests are not built yet");
}

}  // namespace morvi
