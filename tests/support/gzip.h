#pragma once
// Gzip files for tests that serve one, made by the same codec the connector unpacks with.

#include <string>

namespace morvi::test {

// The bytes of a gzip file whose content is `content`.
std::string gzip_of(const std::string& content);

}  // namespace morvi::test
