#pragma once
// The file behind log::file_sink; for log.cc only.

#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <memory>
#include <string>

namespace morvi::log::detail {

// Appends records to the file, which closes on exec, and rotates it by renaming once it
// holds max_bytes (max_files >= 1 old files kept). When it cannot open, rotate or write
// the file it logs one error and takes no more records; it never empties a file. Called
// under the log's lock only.
std::shared_ptr<spdlog::sinks::sink> rotating_file(const std::string& path, size_t max_bytes,
                                                   size_t max_files);

}  // namespace morvi::log::detail
