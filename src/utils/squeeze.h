#pragma once
// Gzip file functions: each writes the other form of one file beside it, removes the input
// once the copy is complete and returns the path it wrote. The content streams through in
// pieces of bounded size, so memory stays flat whatever the file's size. The output goes to
// a temporary file that replaces the output path once it is whole (files::Replacement): a
// failure leaves the path as it was, and a link there is replaced, never written through.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace morvi::squeeze {

// Data that is not gzip, damaged or cut short, and a name with no extension to drop.
// Failures of the file system are std::system_error with the system's text.
class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

// compress file to save bandwidth for transferring data
// Writes `input_file` + ".gz" (one member, zlib's default level and header).
std::string compress_file_with_gzip(const std::string& input_file);

// What unpacking writes at most, far above any real presentation: past it, the data fails
// as damaged data does, so that a small file cannot fill the disk.
inline constexpr size_t kMaxUnpackedSize = size_t{256} << 20;

// extract file
// Writes `input_file` without its last extension. Concatenated members are all unpacked, one
// after the other; anything after a member that does not begin another one fails, as does an
// empty input and one that unpacks to more than kMaxUnpackedSize bytes. A name with no
// extension is refused before any file is touched, since the output would be the input
// itself.
std::string decompress_file_with_gzip(const std::string& input_file);

// `path` without the last extension of its last component: from the last "." to the end,
// provided some character other than "." stands before it in the component. None: there is
// no extension.
std::optional<std::string> drop_last_extension(std::string_view path);

}  // namespace morvi::squeeze
