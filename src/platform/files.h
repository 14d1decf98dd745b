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

// Replaces the file's content in one step: the bytes go to a temporary file in the same
// folder, which is flushed to disk and renamed over the path, and the folder is flushed
// too. On any failure the old file stays whole and the temporary file is gone.
void replace_file(const std::string& path, std::string_view bytes);

}  // namespace morvi::files
