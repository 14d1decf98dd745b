#pragma once
// One Morvi per user: a lock on a file in the user's resource folder, held for the rest of
// the process's life and let go by the kernel when the process ends, however it ends, so
// a crash never leaves a stale lock behind.

#include <string>

namespace morvi::launcher {

// Takes the lock on `path`, made when missing; false when another process holds it. The
// descriptor stays open, closed on exec: the image that a restart puts in place takes the
// lock again. Throws std::system_error when the file cannot be opened or locked.
bool take_instance_lock(const std::string& path);

}  // namespace morvi::launcher
