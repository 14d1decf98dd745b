#pragma once
// Outside module: lets the user send feedback by opening the feedback page
// (MORVI_FEEDBACK_URL) in the browser, with the record's user id as the query parameter user_id.

#include "data/devinfo.h"

namespace morvi::communication {

// Opens the page and returns at once (the opener runs on a thread of its own and logs its
// failure). A record without "user_id" opens the address as it stands; a user_id that is not
// text is a TypeError. Any thread.
void send_feedback(const devinfo::Record& user_data);

}  // namespace morvi::communication
