#include "platform/plist.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/files.h"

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

}  // namespace

std::optional<std::string> read_string(const std::string& path, const std::string& key) {
  std::string bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::system_error& e) {
    fail_on(path, e.code().value());
  }
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    throw Error(path + ": too large for a property list");
  plist_t root = nullptr;
  if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, NodeDeleter> owner(root);
  if (!root) throw Error(path + ": not a property list");
  if (plist_get_node_type(root) != PLIST_DICT)
    throw Error(path + ": the top level of the property list is not a dictionary");

  plist_t item = plist_dict_get_item(root, key.c_str());
  if (!item) return std::nullopt;
  if (plist_get_node_type(item) != PLIST_STRING)
    throw NotText(path + ": the entry " + key + " is not text");
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) throw Error(path + ": the entry " + key + " cannot be read");
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace morvi::plist
