#pragma once
// Facts about this machine: the kernel's names, the host name, and the link-layer address
// of a network interface.

#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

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

// The machine's facts cannot be read.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// A network interface name that the system does not know.
class NoSuchInterface : public Error {
 public:
  using Error::Error;
};

// The first link-layer address of the interface as lower-case hexadecimal octets joined
// by ":" ("0a:1b:2c:3d:4e:5f"); none when it has no such address. Throws NoSuchInterface.
std::optional<std::string> link_layer_address(const std::string& interface);

struct NetworkInterface {
  std::string name;
  std::optional<std::string> link_layer_address;  // as link_layer_address() gives it
  bool loopback = false;
};

// Every network interface of the machine, in name order.
std::vector<NetworkInterface> network_interfaces();

}  // namespace morvi::machine
