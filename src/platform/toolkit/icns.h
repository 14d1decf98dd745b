#pragma once
// Reads Apple icon files (.icns): a container of typed entries, some of them PNG images.
// Written by hand: taking one PNG entry out is a short walk over the entries, and Debian's
// one reader of the container (libicns, unchanged since 2012) decodes every entry kind.

#include <string>
#include <string_view>

namespace morvi::icns {

// The largest PNG entry (by pixel count, then by size in bytes) of an .icns file's bytes.
// Throws ValueError when the bytes are not an icns container or hold no PNG entry.
std::string largest_png(std::string_view file);

}  // namespace morvi::icns
