#include "platform/plist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace morvi::plist {
namespace {

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

[[noreturn]] void fail_on(const std::string& path, int error) {
  std::string message = path + ": " + std::strerror(error);
  if (error == ENOENT) throw NotFound(message);
  throw Error(message);
}

std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_on(path, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      fail_on(path, error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::string> read_string(const std::string& path, const std::string& key) {
  std::string bytes = read_file(path);
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    throw Error(path + ": too large for a property list");
  plist_t root = nullptr;
  if (!bytes.empty())
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, NodeDeleter> owner(root);
  if (!root) throw Error(path + ": not a property list");
  if (plist_get_node_type(root) != PLIST_DICT)
    throw Error(path + ": the top level of the property list is not a dictionary");

  plist_t item = plist_dict_get_item(root, key.c_str());
  if (!item) return std::nullopt;
  if (plist_get_node_type(item) != PLIST_STRING)
    throw Error(path + ": the entry " + key + " is not text");
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) throw Error(path + ": the entry " + key + " cannot be read");
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace morvi::plist
