// The modal text window.

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/toolkit.h"
#include "platform/toolkit_internal.h"

namespace morvi::toolkit {
namespace {

// Must run on the GUI thread. The dialog lives on the stack and its destructor deletes the child
// controls, so the answer is copied out before returning.
TextWindow::Response run_modal(const TextWindow& window) {
  wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(window.title), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  auto* column = new wxBoxSizer(wxVERTICAL);

  if (!window.message.empty()) {
    // The message holds the user's text: an "&" in it is text, not a mnemonic.
    auto* message = new wxStaticText(
        &dialog, wxID_ANY, wxControl::EscapeMnemonics(wxString::FromUTF8(window.message)));
    // Wrapping comes before the sizer measures the label; otherwise one long line would set the
    // dialog's width.
    message->Wrap(window.width);
    column->Add(message, wxSizerFlags().Border(wxALL, 10));
  }

  auto* text =
      new wxTextCtrl(&dialog, wxID_ANY, wxString::FromUTF8(window.default_text), wxDefaultPosition,
                     wxSize(window.width, window.height), wxTE_MULTILINE);
  text->SetMinSize(wxSize(window.width, window.height));
  // Proportion 1 gives the text field any spare height; the rows around it bring their own
  // 10-pixel gaps above and below.
  column->Add(text, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 10));

  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(&dialog, wxID_OK, detail::label_text(window.ok)));
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, detail::label_text(window.cancel)));
  // Puts the added buttons in the platform's usual order, so it must follow the last AddButton.
  buttons->Realize();
  column->Add(buttons, wxSizerFlags().Right().Border(wxALL, 10));

  dialog.SetEscapeId(wxID_CANCEL);  // Escape and the close box answer cancel
  dialog.SetSizerAndFit(column);
  dialog.CentreOnScreen();
  text->SetFocus();

  const int answer = dialog.ShowModal();
  // The text comes back on cancel too, edits included; callers tell the cases apart by the button.
  return TextWindow::Response{
      answer == wxID_OK ? TextWindow::Button::ok : TextWindow::Button::cancel,
      std::string(text->GetValue().utf8_str())};
}

}  // namespace

TextWindow::Response TextWindow::run() const {
  // Capturing this is enough, since the caller waits here for the response.
  return call_on_gui([this] { return run_modal(*this); });
}

}  // namespace morvi::toolkit
