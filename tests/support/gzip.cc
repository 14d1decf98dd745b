/*
 * Compresses the content by way of a scratch file and returns the compressed file's bytes.
 */
#include "support/gzip.h"

#include "support/temp_dir.h"
#include "utils/squeeze.h"

namespace morvi::test {

std::string gzip_of(const std::string& content) {
  TempDir scratch;
  write_file(scratch.file("deck.pptx"), content);
  return read_file(squeeze::compress_file_with_gzip(scratch.file("deck.pptx")));
}

}  // namespace morvi::test
