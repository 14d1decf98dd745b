#pragma once
// Facts about this machine: the kernel's names, the host name, and the network interfaces
// with their link-layer addresses.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvi::machine {

// What uname reports.
struct Uname {
  std::string system;   // "Darwin", "Linux"
  std::string node;     // the host name as the kernel keeps it
  std::string release;  // the kernel's release
  std::string machine;  // "x86_64", "arm64"
};
Uname uname();

// The processor type name that `uname -p` prints; empty where the system keeps none
// (Linux has no such field).
std::string processor();

std::string host_name();

// A network interface name that the system does not know.
class NoSuchInterface : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One network interface as the system lists it.
struct Interface {
  std::string name;
  bool loopback = false;
  // Its first link-layer address as lower-case hexadecimal octets joined by ":"
  // ("0a:1b:2c:3d:4e:5f"); none when it has none.
  std::optional<std::string> link_layer_address;
};

// Every network interface, in the system's order.
std::vector<Interface> interfaces();

// Where interfaces() takes its list from: a test's own list; an empty function restores
// the system's.
void set_interface_list(std::function<std::vector<Interface>()> list);

// The link-layer address of the named interface in interfaces(). Throws NoSuchInterface.
std::optional<std::string> link_layer_address(const std::string& interface);

}  // namespace morvi::machine
