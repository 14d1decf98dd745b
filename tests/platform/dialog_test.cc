/*
 * Checks that the choice between osascript and the toolkit follows what PATH holds at each call of
 * route(), with no earlier answer kept.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include "support/standin.h"

namespace morvi::dialog {
namespace {

TEST(Dialog, OsascriptOnPathShowsTheDialogElseTheToolkitDoes) {
  test::Standins standins;
  standins.hide("osascript");
  EXPECT_EQ(route(), Route::toolkit);
  standins.add("osascript");
  EXPECT_EQ(route(), Route::osascript);
  standins.hide("osascript");
  EXPECT_EQ(route(), Route::toolkit);  // asked afresh each time
}

}  // namespace
}  // namespace morvi::dialog
