// The modal text window.

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {
namespace {

// A longer message scrolls: the result window's message holds the user's whole selected
// text, and the text area and the buttons must stay on screen below it.
constexpr int message_max_height = 160;

wxWindow* message_area(wxWindow& parent, const TextWindow& window) {
  auto* area = new wxScrolledWindow(&parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  // The message holds the user's text: an "&" in it is text, not a mnemonic.
  auto* message =
      new wxStaticText(area, wxID_ANY, wxControl::EscapeMnemonics(detail::wx_text(window.message)));
  message->Wrap(window.width);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(message);
  area->SetSizer(sizer);
  area->SetScrollRate(0, 10);
  const wxSize size = message->GetBestSize();
  if (size.y <= message_max_height) {
    area->SetMinSize(size);
  } else {
    area->SetMinSize(
        wxSize(size.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, area), message_max_height));
  }
  return area;
}

TextWindow::Response run_modal(const TextWindow& window) {
  wxDialog dialog(nullptr, wxID_ANY, detail::wx_text(window.title), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  auto* column = new wxBoxSizer(wxVERTICAL);

  if (!window.message.empty()) {
    column->Add(message_area(dialog, window), wxSizerFlags().Border(wxALL, 10));
  }

  auto* text =
      new wxTextCtrl(&dialog, wxID_ANY, detail::wx_text(window.default_text), wxDefaultPosition,
                     wxSize(window.width, window.height), wxTE_MULTILINE);
  text->SetMinSize(wxSize(window.width, window.height));
  column->Add(text, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 10));

  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(&dialog, wxID_OK, detail::label_text(window.ok)));
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, detail::label_text(window.cancel)));
  buttons->Realize();
  column->Add(buttons, wxSizerFlags().Right().Border(wxALL, 10));

  dialog.SetEscapeId(wxID_CANCEL);  // Escape and the close box answer cancel
  dialog.SetSizerAndFit(column);
  dialog.CentreOnScreen();
  text->SetFocus();

  const int answer = dialog.ShowModal();
  return TextWindow::Response{
      answer == wxID_OK ? TextWindow::Button::ok : TextWindow::Button::cancel,
      std::string(text->GetValue().utf8_str())};
}

}  // namespace

TextWindow::Response TextWindow::run() const {
  return call_on_gui([this] { return run_modal(*this); });
}

}  // namespace morvi::toolkit
