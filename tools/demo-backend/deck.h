#pragma once
// The slide deck that the demo backend sends for "consultants__create_slides": a small
// presentation (Office Open XML: a zip of the minimal parts, one slide), made once at start.

#include <string>
#include <utility>
#include <vector>

namespace morvi::demo {

// Named files packed into one zip archive, each stored uncompressed, in the given order.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
std::string zip_stored(const ZipEntries& entries);

// The parts of the presentation, [Content_Types].xml first.
ZipEntries presentation_parts();

// The presentation gzipped, as the run_skills reply carries it. `scratch_folder` holds the
// files on the way and is left as it was.
std::string gzipped_presentation(const std::string& scratch_folder);

}  // namespace morvi::demo
