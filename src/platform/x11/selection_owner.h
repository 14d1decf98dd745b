#pragma once
// Our owner of the CLIPBOARD selection: an X client with its own connection and thread
// that holds the content and answers other clients' requests for it (TARGETS, TIMESTAMP
// and the offered targets; INCR for data larger than one request), so answering never
// waits for the toolkit's GUI thread or for the thread that put the content. Private to
// morvi_x11.

#include <memory>
#include <string>
#include <vector>

namespace morvi::x11 {

// One form of the content: what a requestor asks for (the target), the type of the data
// we answer with, and the data.
struct Offer {
  std::string target;
  std::string type;
  std::string bytes;
};

class SelectionOwner {
 public:
  // The process's one owner, started on first use. Throws clipboard::Error without a
  // display.
  static SelectionOwner& get();

  // Takes the selection with these forms and returns once the server names us its owner.
  // From any thread but the owner's own. Throws clipboard::Error.
  void own(std::vector<Offer> offers);

 private:
  SelectionOwner();
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace morvi::x11
