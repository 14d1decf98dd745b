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
#include <mutex>
#include <system_error>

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
  const auto* link = reinterpret_cast<const sockaddr_ll*>(address);
  *bytes = link->sll_addr;
  *count = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
#endif
}

struct AddressesDeleter {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

// The kernel's list of names, each with the flags and the first link-layer address that
// its address entries carry.
std::vector<Interface> system_interfaces() {
  std::unique_ptr<struct if_nameindex[], decltype(&::if_freenameindex)> names(::if_nameindex(),
                                                                              ::if_freenameindex);
  if (!names) throw std::system_error(errno, std::generic_category(), "if_nameindex");
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0)
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  std::unique_ptr<ifaddrs, AddressesDeleter> addresses(raw);
  std::vector<Interface> list;
  for (const struct if_nameindex* name = names.get(); name->if_index != 0; ++name) {
    Interface entry{name->if_name, false, std::nullopt};
    for (const ifaddrs* a = raw; a; a = a->ifa_next) {
      if (entry.name != a->ifa_name) continue;
      if (a->ifa_flags & IFF_LOOPBACK) entry.loopback = true;
      if (!a->ifa_addr || entry.link_layer_address) continue;
      const unsigned char* bytes = nullptr;
      size_t count = 0;
      link_layer_bytes(a->ifa_addr, &bytes, &count);
      if (count > 0) entry.link_layer_address = hex_octets(bytes, count);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::mutex list_mutex;
std::function<std::vector<Interface>()> interface_list;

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
  if (machine.rfind("arm", 0) == 0) return "arm";
  return "";
#else
  return "";
#endif
}

std::string host_name() { return read_uname().nodename; }

std::vector<Interface> interfaces() {
  std::function<std::vector<Interface>()> list;
  {
    std::lock_guard lock(list_mutex);
    list = interface_list;
  }
  return list ? list() : system_interfaces();
}

void set_interface_list(std::function<std::vector<Interface>()> list) {
  std::lock_guard lock(list_mutex);
  interface_list = std::move(list);
}

std::optional<std::string> link_layer_address(const std::string& interface) {
  for (const Interface& entry : interfaces()) {
    if (entry.name == interface) return entry.link_layer_address;
  }
  throw NoSuchInterface("No network interface named '" + interface + "'");
}

}  // namespace morvi::machine
