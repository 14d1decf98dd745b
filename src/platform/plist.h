#pragma once
// Reads one text entry of a property-list file, in XML or binary form.

#include <optional>
#include <string>

#include "platform/errors.h"

namespace morvi::plist {

// The file cannot be read, is not a property list, its top level is not a dictionary, or
// the entry is not text (NotText).
class Error : public OSError {
 public:
  using OSError::OSError;
};

// The file does not exist.
class NotFound : public Error {
 public:
  using Error::Error;
};

// The entry is there, but holds no text (a number, a list...).
class NotText : public Error {
 public:
  using Error::Error;
};

// The text stored under key in the top-level dictionary; none when the key is missing.
std::optional<std::string> read_string(const std::string& path, const std::string& key);

}  // namespace morvi::plist
