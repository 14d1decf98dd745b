#pragma once
// Error kinds that the modules raise and their callers tell apart. A module's own errors
// are <module>::Error, derived from one of these kinds (README, Layout).

#include <stdexcept>
#include <string>

namespace morvi {

// A value that cannot be used (a key of the wrong length, text that is not Base64, ...).
class ValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A value of the wrong kind where the caller's types could not rule it out.
class TypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Bytes that are not valid UTF-8 where text is needed.
class UnicodeError : public ValueError {
 public:
  using ValueError::ValueError;
};

// The system, a program or a service that we depend on failed: files, child processes,
// the display, the network.
class OSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation this platform does not offer.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace morvi
