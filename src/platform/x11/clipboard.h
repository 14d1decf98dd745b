#pragma once
// The X11 CLIPBOARD selection as plain text, rich text onto it, and a watch on who takes
// it. Callable from any thread.
//
// We own the selection with an X client of our own (its own connection and thread, see
// selection_owner.h) rather than through the toolkit. The toolkit's clipboard lives on the
// GUI thread, so a worker thread that puts a text and then sends Ctrl+V would need the GUI
// thread both to take the selection and to answer the front application's request for it
// while the worker waits; our owner answers on its own thread whatever the GUI thread is
// doing, and the clipboard works without a toolkit at all.

#include <memory>
#include <string>

#include "platform/errors.h"

namespace morvi::clipboard {

// No display, the selection could not be taken, or its owner did not answer in time.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// The clipboard's plain text as UTF-8; empty when it holds none (no owner, or only a
// picture). Asks for UTF8_STRING, then STRING, then TEXT. Bytes that are not UTF-8 come
// back as U+FFFD, so the result is always valid text.
std::string get_text();

// Watches the clipboard from its creation on for a client taking it: a new owner, or the
// owner taking it anew, as an application does on every copy, even of the same text. So
// a copy keystroke that copied nothing is told from one that did, whatever the clipboard
// held before. Throws Error without a display or without the server's XFIXES extension.
class OwnerWatch {
 public:
  OwnerWatch();
  ~OwnerWatch();
  OwnerWatch(const OwnerWatch&) = delete;
  OwnerWatch& operator=(const OwnerWatch&) = delete;

  // Whether a client has taken the clipboard since the watch began; waits for that up to
  // `seconds`.
  bool taken_within(double seconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replaces the clipboard's content with a plain text (UTF-8).
void put_text(const std::string& text);

// How a rich-text document reaches the clipboard. A document that begins with the RTF
// header "{\rtf" is rich text; anything else is plain text.
//   put_rich_text         this platform's form: rich text is offered as text/rtf, with the
//                         document itself as the plain-text form; other text as put_text.
//   put_rich_text_pbcopy  the macOS form: `pbcopy` run with the bytes on its stdin, no
//                         arguments, its output our own; it tells rich from plain itself.
//                         A non-zero exit is a process::Failed naming the command and the
//                         status, a missing command process::CannotStart.
void put_rich_text(const std::string& document);
void put_rich_text_pbcopy(const std::string& document);

}  // namespace morvi::clipboard
