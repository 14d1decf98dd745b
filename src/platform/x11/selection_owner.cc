#include "platform/x11/selection_owner.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/wakeup.h"

namespace morvi::x11 {

struct SelectionOwner::Loop {
  struct Command {
    std::vector<Offer> offers;
    std::promise<void> done;
  };
  // An offer as the owner thread keeps it. The data is shared with the INCR transfers
  // that still send it after the content has been replaced.
  struct Form {
    Atom target, type;
    std::shared_ptr<const std::string> bytes;
  };
  // A large answer in pieces: the next one goes out each time the requestor deletes the
  // property, and a piece of length 0 ends it.
  struct Transfer {
    Window requestor;
    Atom property, type;
    std::shared_ptr<const std::string> bytes;
    size_t sent = 0;
  };

  Loop()
      : display(connection.get()),
        clipboard(connection.atom("CLIPBOARD")),
        targets(connection.atom("TARGETS")),
        timestamp(connection.atom("TIMESTAMP")),
        incr(connection.atom("INCR")),
        stamp(connection.atom("MORVI_STAMP")),
        piece(static_cast<size_t>(XMaxRequestSize(display)) * 4 - 256) {
    window = XCreateSimpleWindow(display, connection.root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XSync(display, False);
    if (!wake.open()) {
      throw clipboard::Error("clipboard: cannot make a pipe");
    }
    thread = std::thread([this] { run(); });
    // Never joined: the owner serves until the process ends.
    thread.detach();
  }

  void post(Command command) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      commands.push_back(std::move(command));
    }
    wake.wake();
  }

  void run() {
    for (;;) {
      std::deque<Command> now;
      {
        std::lock_guard<std::mutex> lock(mutex);
        now.swap(commands);
      }
      for (Command& command : now) {
        try {
          take(command.offers);
          command.done.set_value();
        } catch (...) {
          command.done.set_exception(std::current_exception());
        }
      }
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      wake.drain();
    }
  }

  // A server time stamp for XSetSelectionOwner: the time of a property change of our own.
  Time server_time() {
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          auto* self = reinterpret_cast<Loop*>(arg);
          return e->type == PropertyNotify && e->xproperty.window == self->window &&
                 e->xproperty.atom == self->stamp;
        },
        reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
  }

  void take(const std::vector<Offer>& offers) {
    std::vector<Form> next;
    for (const Offer& offer : offers) {
      next.push_back({connection.atom(offer.target.c_str()), connection.atom(offer.type.c_str()),
                      std::make_shared<const std::string>(offer.bytes)});
    }
    Time time = server_time();
    XSetSelectionOwner(display, clipboard, window, time);
    if (XGetSelectionOwner(display, clipboard) != window) {
      throw clipboard::Error("clipboard: could not take the CLIPBOARD selection");
    }
    forms = std::move(next);
    owned_since = time;
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        // Only when someone else holds it now: we may have taken it back meanwhile.
        if (event.xselectionclear.selection == clipboard &&
            XGetSelectionOwner(display, clipboard) != window) {
          forms.clear();
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) {
          send_piece(event.xproperty.window, event.xproperty.atom);
        }
        break;
      case DestroyNotify:
        std::erase_if(transfers, [&](const Transfer& t) {
          return t.requestor == event.xdestroywindow.window;
        });
        break;
    }
  }

  const Form* find(Atom target) const {
    for (const Form& form : forms) {
      if (form.target == target) return &form;
    }
    return nullptr;
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old clients name no property: the target stands for it then.
    Atom property = request.property != None ? request.property : request.target;
    bool ours = request.selection == clipboard && request.owner == window && !forms.empty() &&
                (request.time == CurrentTime || request.time >= owned_since);
    if (ours && request.target == targets) {
      std::vector<Atom> list = {targets, timestamp};
      for (const Form& form : forms) list.push_back(form.target);
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      reply.property = property;
    } else if (ours && request.target == timestamp) {
      long time = static_cast<long>(owned_since);
      XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      reply.property = property;
    } else if (const Form* form = ours ? find(request.target) : nullptr) {
      if (form->bytes->size() > piece) {
        XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
        long size = static_cast<long>(form->bytes->size());
        XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers.push_back({request.requestor, property, form->type, form->bytes});
      } else {
        XChangeProperty(display, request.requestor, property, form->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(form->bytes->data()),
                        static_cast<int>(form->bytes->size()));
      }
      reply.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void send_piece(Window requestor, Atom property) {
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == transfers.end()) return;
    size_t length = std::min(piece, it->bytes->size() - it->sent);
    XChangeProperty(display, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->bytes->data() + it->sent),
                    static_cast<int>(length));
    it->sent += length;
    if (length > 0) return;
    transfers.erase(it);
    bool more = std::any_of(transfers.begin(), transfers.end(),
                            [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(display, requestor, NoEventMask);
  }

  Connection connection;
  Display* display;
  Atom clipboard, targets, timestamp, incr, stamp;
  size_t piece;  // the most data one request carries
  Window window = None;
  Wakeup wake;
  std::thread thread;

  std::mutex mutex;  // guards commands
  std::deque<Command> commands;

  // The owner thread's own.
  std::vector<Form> forms;  // empty: not ours
  Time owned_since = CurrentTime;
  std::vector<Transfer> transfers;
};

SelectionOwner::SelectionOwner() {
  try {
    loop_ = std::make_unique<Loop>();
  } catch (const Error& e) {
    throw clipboard::Error(std::string("clipboard: ") + e.what());
  }
}

SelectionOwner& SelectionOwner::get() {
  static std::mutex mutex;
  // Never destroyed: its thread may still answer while the process ends.
  static SelectionOwner* owner = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!owner) owner = new SelectionOwner();
  return *owner;
}

void SelectionOwner::own(std::vector<Offer> offers) {
  Loop::Command command{std::move(offers), {}};
  std::future<void> done = command.done.get_future();
  loop_->post(std::move(command));
  done.get();
}

}  // namespace morvi::x11
