#pragma once
// Whole files read and written in one call. Failures are std::system_error with the
// system's error code and the path in the message.

#include <string>
#include <string_view>

namespace morvi::files {

// Every byte of the file.
std::string read_file(const std::string& path);

// Creates the file or empties it, then writes every byte. The descriptor closes on exec,
// so a child started meanwhile by another thread never holds the file open.
void write_file(const std::string& path, std::string_view bytes);

}  // namespace morvi::files
