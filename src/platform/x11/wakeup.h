#pragma once
// Waking a thread that waits in poll() on its X connection: it polls the read end of a
// pipe beside the connection, and any thread writes a byte to wake it.

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace morvi::x11 {

class Wakeup {
 public:
  // Makes the pipe; false with errno set when it cannot be made.
  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_ = files::Fd(ends[0]);
    write_ = files::Fd(ends[1]);
    return true;
  }

  // What the waiting thread polls for input.
  int fd() const { return read_.get(); }

  // From any thread. A full pipe is awake already, so a failed write is no loss.
  void wake() { write_.write_all("\1"); }

  // Empties the pipe once the waiting thread is awake.
  void drain() {
    char bytes[64];
    while (read_.read_some(bytes, sizeof bytes) > 0) {
    }
  }

 private:
  files::Fd read_, write_;
};

}  // namespace morvi::x11
