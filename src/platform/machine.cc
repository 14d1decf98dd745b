/*
 * Answers questions about the host by asking the system afresh on each call; nothing is cached.
 * System, machine and host names all come through one wrapper that turns a failed call into
 * std::system_error. Interfaces are gathered in two passes, names first and then flags and
 * link-layer addresses merged in by name, and the lookup of a single address searches that
 * finished list.
 */
#include "platform/machine.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#if defined(__APPLE__)
#include <net/if_dl.h>
#else
#include <linux/if_packet.h>
#endif

namespace morvi::machine {
namespace {

utsname read_uname() {
  utsname names{};
  if (::uname(&names) != 0) throw std::system_error(errno, std::generic_category(), "uname");
  return names;
}

// Bytes 00 1b ff give "00:1b:ff"; a count of 0 gives an empty text. A colon, two digits and the
// terminator fill the four-byte buffer exactly.
std::string hex_octets(const unsigned char* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char octet[4];
    std::snprintf(octet, sizeof octet, i ? ":%02x" : "%02x", bytes[i]);
    text += octet;
  }
  return text;
}

// The link-layer bytes of one address entry, or count 0 when it carries none.
void link_layer_bytes(const sockaddr* address, const unsigned char** bytes, size_t* count) {
  *count = 0;
#if defined(__APPLE__)
  if (address->sa_family != AF_LINK) return;
  const auto* link = reinterpret_cast<const sockaddr_dl*>(address);
  *bytes = reinterpret_cast<const unsigned char*>(LLADDR(link));
  *count = link->sdl_alen;
#else
  if (address->sa_family != AF_PACKET) return;
  // The length the kernel reports can exceed the array in sockaddr_ll, so the count is capped at
  // the array's size.
  const auto* link = reinterpret_cast<const sockaddr_ll*>(address);
  *bytes = link->sll_addr;
  *count = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
#endif
}

struct AddressesDeleter {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

}  // namespace

Uname uname() {
  utsname names = read_uname();
  return {names.sysname, names.nodename, names.release, names.machine};
}

std::string processor() {
#if defined(__APPLE__)
  // What `uname -p` prints there: the processor family of the machine.
  std::string machine = read_uname().machine;
  if (machine == "x86_64" || machine == "i386") return "i386";
  // Searching from position 0 only makes this a prefix test: "arm64" gives "arm".
  if (machine.rfind("arm", 0) == 0) return "arm";
  return "";
#else
  return "";
#endif
}

std::string host_name() { return read_uname().nodename; }

std::vector<NetworkInterface> network_interfaces() {
  std::vector<NetworkInterface> found;
  // if_nameindex is both the function and its record, so the record says "struct".
  std::unique_ptr<struct if_nameindex[], void (*)(struct if_nameindex*)> names(::if_nameindex(),
                                                                               ::if_freenameindex);
  if (!names) throw std::system_error(errno, std::generic_category(), "if_nameindex");
  // The array ends with an entry whose index is 0. Listing names here keeps interfaces that have
  // no address entry at all.
  for (const struct if_nameindex* entry = names.get(); entry->if_index != 0; ++entry) {
    found.push_back({entry->if_name, std::nullopt});
  }
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0)
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  std::unique_ptr<ifaddrs, AddressesDeleter> list(raw);
  for (NetworkInterface& interface : found) {
    // One interface can have several entries, one per address, so the scan goes on after a match;
    // the first link-layer address found is kept.
    for (const ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
      if (interface.name != entry->ifa_name) continue;
      if (entry->ifa_flags & IFF_LOOPBACK) interface.loopback = true;
      // An entry may have no address, and link_layer_bytes reads through the pointer. The loopback
      // flag is taken before this check, so such entries still count for it.
      if (!entry->ifa_addr || interface.link_layer_address) continue;
      const unsigned char* bytes = nullptr;
      size_t count = 0;
      link_layer_bytes(entry->ifa_addr, &bytes, &count);
      if (count > 0) interface.link_layer_address = hex_octets(bytes, count);
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

// A known interface without a link-layer address gives nullopt; only an unknown name throws.
std::optional<std::string> link_layer_address(const std::string& interface) {
  for (NetworkInterface& found : network_interfaces()) {
    if (found.name == interface) return std::move(found.link_layer_address);
  }
  throw NoSuchInterface("No network interface named '" + interface + "'");
}

}  // namespace morvi::machine
