// Takes the instance lock on PATH and prints "taken" or "held".
//   instance_lock_probe PATH            then ends
//   instance_lock_probe PATH --restart  once taken, starts a child that shares the lock's
//                                       descriptor and stays short of an exec (as one that
//                                       another thread starts at that moment would), prints
//                                       the child's pid, and replaces itself with
//                                       `instance_lock_probe PATH`, as a restart does

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/instance_lock.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool taken = morvi::launcher::take_instance_lock(argv[1]);
  std::printf("%s\n", taken ? "taken" : "held");
  std::fflush(stdout);
  if (!taken || argc < 3 || std::strcmp(argv[2], "--restart") != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(1);  // the test reads the output to its end
    ::close(2);
    ::alarm(60);  // the test ends it sooner
    ::pause();
    ::_exit(0);
  }
  std::printf("%d\n", static_cast<int>(child));
  std::fflush(stdout);
  char* again[] = {argv[0], argv[1], nullptr};
  ::execv(argv[0], again);
  return 3;
}
