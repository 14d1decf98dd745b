// The modal message dialog with its one button.

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {
namespace {

constexpr int message_width = 360;  // longer lines wrap

void run_modal(const MessageDialog& window) {
  wxDialog dialog(nullptr, wxID_ANY, detail::wx_text(window.title), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  auto* column = new wxBoxSizer(wxVERTICAL);
  if (!window.message.empty()) {
    // The message is text as it stands: an "&" in it is no mnemonic.
    auto* message = new wxStaticText(&dialog, wxID_ANY,
                                     wxControl::EscapeMnemonics(detail::wx_text(window.message)));
    message->Wrap(message_width);
    column->Add(message, wxSizerFlags().Border(wxALL, 10));
  }
  auto* button = new wxButton(&dialog, wxID_OK, detail::label_text(window.button));
  button->SetDefault();
  column->Add(button, wxSizerFlags().Right().Border(wxALL, 10));

  // One answer only: Escape and the close box give it too.
  dialog.SetAffirmativeId(wxID_OK);
  dialog.SetEscapeId(wxID_OK);
  dialog.SetSizerAndFit(column);
  dialog.CentreOnScreen();
  button->SetFocus();
  dialog.ShowModal();
}

}  // namespace

void MessageDialog::run() const {
  call_on_gui([this] { run_modal(*this); });
}

}  // namespace morvi::toolkit
