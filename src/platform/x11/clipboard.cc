#include "platform/x11/clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/x11/connection.h"
#include "platform/x11/selection_owner.h"

namespace morvi::clipboard {
namespace {

// How long the selection's owner may take for each answer (and each INCR piece).
constexpr std::chrono::seconds answer_time{5};

std::string latin1_to_utf8(const std::string& bytes) {
  std::u32string text;
  for (unsigned char b : bytes) text.push_back(b);
  return unicode::encode_utf8(text);
}

// STRING is Latin-1: characters beyond it become "?".
std::string utf8_to_latin1(const std::string& utf8) {
  std::string latin1;
  for (char32_t c : unicode::decode_utf8(unicode::to_valid_utf8(utf8))) {
    latin1 += c <= 0xff ? static_cast<char>(c) : '?';
  }
  return latin1;
}

// Takes the first event that `wanted` accepts, waiting for it until `deadline`; false when
// none has come by then.
template <class Predicate>
bool next_event_until(Display* display, XEvent& event, Predicate wanted,
                      std::chrono::steady_clock::time_point deadline) {
  auto check = [](Display*, XEvent* e, XPointer arg) -> Bool {
    return (*reinterpret_cast<Predicate*>(arg))(*e) ? True : False;
  };
  for (;;) {
    if (XCheckIfEvent(display, &event, check, reinterpret_cast<XPointer>(&wanted))) return true;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

struct Property {
  Atom type = None;
  std::string bytes;
};

// Reads and deletes a property of ours, in parts if it is long.
Property take_property(Display* display, Window window, Atom property) {
  Property result;
  long offset = 0;  // in 32-bit units
  for (;;) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, 1L << 20, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success) {
      return {};
    }
    result.type = type;
    if (data) {
      size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
      result.bytes.append(reinterpret_cast<const char*>(data), count * unit);
      XFree(data);
    }
    if (after == 0 || count == 0) return result;
    offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
  }
}

// The reading side of the selection: a short-lived connection of the calling thread, so
// any thread may read, also while our own owner holds the selection.
class Reader {
 public:
  Reader()
      : connection_(),
        display_(connection_.get()),
        clipboard_(connection_.atom("CLIPBOARD")),
        property_(connection_.atom("MORVI_CLIPBOARD")),
        incr_(connection_.atom("INCR")) {
    window_ = XCreateSimpleWindow(display_, connection_.root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }

  Atom atom(const char* name) const { return connection_.atom(name); }
  bool has_owner() { return XGetSelectionOwner(display_, clipboard_) != None; }

  // The selection converted to `target`; none when the owner refuses it.
  std::optional<Property> convert(const char* target) {
    XConvertSelection(display_, clipboard_, connection_.atom(target), property_, window_,
                      CurrentTime);
    XEvent event;
    wait_for(event, [this](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_;
    });
    if (event.xselection.property == None) return std::nullopt;
    // Property changes so far are those of the answer itself, not pieces of it.
    while (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event)) {
    }
    Property answer = take_property(display_, window_, property_);
    if (answer.type == incr_) return take_pieces();
    return answer;
  }

 private:
  // An INCR answer: deleting its property asked for the first piece; each piece is a new
  // value of the property, and one of length 0 ends the data.
  Property take_pieces() {
    Property whole;
    for (;;) {
      XEvent event;
      wait_for(event, [this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
      });
      Property piece = take_property(display_, window_, property_);
      if (piece.type == None) continue;
      whole.type = piece.type;
      if (piece.bytes.empty()) return whole;
      whole.bytes += piece.bytes;
    }
  }

  template <class Predicate>
  void wait_for(XEvent& event, Predicate wanted) {
    if (!next_event_until(display_, event, wanted,
                          std::chrono::steady_clock::now() + answer_time)) {
      throw Error("clipboard: the owner of the clipboard did not answer within " +
                  std::to_string(answer_time.count()) + " seconds");
    }
  }

  x11::Connection connection_;
  Display* display_;
  Atom clipboard_, property_, incr_;
  Window window_;
};

std::vector<x11::Offer> plain_offers(const std::string& text) {
  return {{"UTF8_STRING", "UTF8_STRING", text},
          {"text/plain;charset=utf-8", "text/plain;charset=utf-8", text},
          {"STRING", "STRING", utf8_to_latin1(text)},
          {"TEXT", "UTF8_STRING", text}};
}

}  // namespace

std::string get_text() {
  std::optional<Reader> reader;
  try {
    reader.emplace();
  } catch (const x11::Error& e) {
    throw Error(std::string("clipboard: ") + e.what());
  }
  if (!reader->has_owner()) return "";
  // An answer counts by the type it comes in: TEXT may come back as either; COMPOUND_TEXT
  // and the rest are not taken as text.
  Atom utf8 = reader->atom("UTF8_STRING");
  Atom utf8_plain = reader->atom("text/plain;charset=utf-8");
  for (const char* target : {"UTF8_STRING", "STRING", "TEXT"}) {
    std::optional<Property> answer = reader->convert(target);
    if (!answer) continue;
    if (answer->type == utf8 || answer->type == utf8_plain)
      return unicode::to_valid_utf8(answer->bytes);
    if (answer->type == XA_STRING) return latin1_to_utf8(answer->bytes);
  }
  return "";
}

struct OwnerWatch::State {
  x11::Connection connection;
  int event_base = 0;
  bool taken = false;
};

OwnerWatch::OwnerWatch() {
  try {
    state_ = std::make_unique<State>();
  } catch (const x11::Error& e) {
    throw Error(std::string("clipboard: ") + e.what());
  }
  Display* display = state_->connection.get();
  int error_base, major = 1, minor = 0;
  if (!XFixesQueryExtension(display, &state_->event_base, &error_base) ||
      !XFixesQueryVersion(display, &major, &minor)) {
    throw Error("clipboard: the X server has no XFIXES extension");
  }
  XFixesSelectSelectionInput(display, state_->connection.root(),
                             state_->connection.atom("CLIPBOARD"),
                             XFixesSetSelectionOwnerNotifyMask);
  // Once the server has the request, every later taking of the clipboard reaches us.
  XSync(display, False);
}

OwnerWatch::~OwnerWatch() = default;

bool OwnerWatch::taken_within(double seconds) {
  if (state_->taken) return true;
  const int notify = state_->event_base + XFixesSelectionNotify;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  XEvent event;
  state_->taken = next_event_until(
      state_->connection.get(), event, [notify](const XEvent& e) { return e.type == notify; },
      deadline);
  return state_->taken;
}

void put_text(const std::string& text) { x11::SelectionOwner::get().own(plain_offers(text)); }

void put_rich_text(const std::string& document) {
  std::vector<x11::Offer> offers = plain_offers(document);
  if (document.starts_with("{\\rtf")) offers.push_back({"text/rtf", "text/rtf", document});
  x11::SelectionOwner::get().own(std::move(offers));
}

void put_rich_text_pbcopy(const std::string& document) {
  process::Options options;
  options.input = document;
  options.capture = false;
  process::check_run({"pbcopy"}, options);
}

}  // namespace morvi::clipboard
