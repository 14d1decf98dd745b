// The modal text window.

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"
#include "platform/unicode.h"

namespace morvi::toolkit {
namespace {

// A longer message scrolls: the result window's message holds the user's whole selected
// text, and the text area and the buttons must stay on screen below it.
constexpr int message_max_height = 160;
// Enough text to fill that height at any width the windows use: a longer message is
// measured by this much of it.
constexpr size_t message_measured_bytes = 16384;

// The height of the first part of the message as the view lays it out at `width`.
int message_height(GtkWidget* view, const std::string& message, int width) {
  const std::string part(detail::wx_text(message.substr(0, message_measured_bytes)).utf8_str());
  PangoLayout* layout = gtk_widget_create_pango_layout(view, part.c_str());
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &height);
  g_object_unref(layout);
  return height;
}

// The message in paragraphs of at most this many bytes: the view lays out a paragraph
// whole, so that a longer one (a selection of one line and thousands of words) would hold
// the window for as long as it takes to lay out all of it.
constexpr size_t message_paragraph_bytes = 4096;

// The message with a line break before any part of it that would make a paragraph longer
// than message_paragraph_bytes: at its last space, or where no space is, between two
// characters. Text that is not UTF-8 has become U+FFFD in `text` already.
std::string in_paragraphs(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / message_paragraph_bytes);
  size_t start = 0;  // of the paragraph under way
  while (text.size() - start > message_paragraph_bytes) {
    const size_t newline =
        std::string_view(text).substr(start, message_paragraph_bytes + 1).find('\n');
    if (newline != std::string_view::npos) {
      out.append(text, start, newline + 1);
      start += newline + 1;
      continue;
    }
    size_t end = text.rfind(' ', start + message_paragraph_bytes);
    if (end == std::string::npos || end <= start) {
      end = unicode::character_start(text, start + message_paragraph_bytes);
    }
    out.append(text, start, end - start);
    out += '\n';
    start = text[end] == ' ' ? end + 1 : end;
  }
  out.append(text, start);
  return out;
}

// The message as read-only text that wraps at the text area's width, a word longer than a
// line broken anywhere. A label lays a long text out several times over while the window
// is sized, and wx's own wrapping measures it word by word: seconds for the longest
// selection the request road takes. The view gets its text once the window has its size
// (fill_message_area): set any earlier, it would be laid out at every width on the way.
wxTextCtrl* message_area(wxWindow& parent, const TextWindow& window) {
  auto* area = new wxTextCtrl(&parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP | wxBORDER_NONE);
  area->SetBackgroundColour(parent.GetBackgroundColour());
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(area->GetHandle()));
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  const int height = message_height(view, window.message, window.width);
  area->SetMinSize(wxSize(window.width, std::min(height, message_max_height)));
  return area;
}

// Straight into GTK's buffer: wx's ChangeValue also moves the cursor, which lays the text
// out at once.
void fill_message_area(wxTextCtrl& area, const TextWindow& window) {
  const std::string text = in_paragraphs(std::string(detail::wx_text(window.message).utf8_str()));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(area.GetHandle()));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.data(),
                           static_cast<int>(text.size()));
}

// The text windows open now, the latest last. GUI thread only.
std::vector<wxDialog*> open_windows;

class OpenWhileAlive {
 public:
  explicit OpenWhileAlive(wxDialog& dialog) : dialog_(dialog) { open_windows.push_back(&dialog); }
  ~OpenWhileAlive() { std::erase(open_windows, &dialog_); }
  OpenWhileAlive(const OpenWhileAlive&) = delete;
  OpenWhileAlive& operator=(const OpenWhileAlive&) = delete;

 private:
  wxDialog& dialog_;
};

TextWindow::Response run_modal(const TextWindow& window) {
  wxDialog dialog(nullptr, wxID_ANY, detail::wx_text(window.title), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  const OpenWhileAlive open(dialog);
  auto* column = new wxBoxSizer(wxVERTICAL);

  wxTextCtrl* message = nullptr;
  if (!window.message.empty()) {
    message = message_area(dialog, window);
    column->Add(message, wxSizerFlags().Border(wxALL, 10));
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
  if (message) fill_message_area(*message, window);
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

bool raise_text_window(const std::string& title) {
  return call_on_gui([&] {
    const wxString wanted = detail::wx_text(title);
    for (wxDialog* dialog : open_windows) {
      if (dialog->GetTitle() == wanted) {
        dialog->Raise();
        return true;
      }
    }
    return false;
  });
}

}  // namespace morvi::toolkit
