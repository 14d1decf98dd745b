#include "launcher/instance_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace morvi::launcher {

// A record lock rather than flock: a flock belongs to the open file, which a child that
// another thread is starting shares until its own exec, so a restart at that moment would
// find its own lock still held and turn itself away. A record lock belongs to the process
// alone, and the exec's close lets it go just before the new image takes it again. A start
// that slips in between runs, and the restarted image ends as any second start does: one
// Morvi runs either way.
bool take_instance_lock(const std::string& path) {
  files::Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file.is_open()) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  }
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start to the end, however long the file grows
  int result;
  do {
    result = ::fcntl(file.get(), F_SETLK, &whole);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == EACCES || errno == EAGAIN) return false;
    throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
  }
  // Closing any descriptor of the file would let the lock go: this one lives as long as
  // the process.
  file.release();
  return true;
}

}  // namespace morvi::launcher
