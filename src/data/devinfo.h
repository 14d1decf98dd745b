#pragma once
// Device and request facts: the static user record gathered once at start, the record of
// each skill request with its time stamps, and the macOS version numbers. Every text fact
// read from the machine is valid UTF-8 (each ill-formed sequence becomes U+FFFD), so the
// records always become JSON.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"

namespace morvi::devinfo {

using Record = nlohmann::ordered_json;

// ip_address, user_id, device_type, run_path, device_info, app_version, in this order.
// The first failure passes on; a failed address lookup has told the user already.
Record collect_user_static_data();

// The body of the IP-echo service's reply. Each failure is logged and shown in a
// notification, then passed on unchanged.
std::string get_ip_address();

// get_mac(): the primary interface's hardware address without ":".
std::string get_user_id();
std::string get_mac();

// "en0" or "Ethernet" for the system uname names. On Linux "eth0" when it exists, else the
// first interface in name order that is not loopback and has a link-layer address that is
// not all zeros ("eth0" when none has). NotImplementedError for any other system.
std::string get_primary_network_interface();
std::string get_primary_network_interface(const std::string& system);

// machine::NoSuchInterface for an unknown interface, ValueError when it has no address.
std::string get_mac_address(const std::string& interface);

// Where the device facts read the machine's network interfaces: machine::network_interfaces
// unless a test puts in a list of its own. Returns the lister it replaces (empty for the
// machine's); an empty one restores the machine's.
using InterfaceLister = std::function<std::vector<machine::NetworkInterface>()>;
InterfaceLister set_interface_lister(InterfaceLister lister);
std::vector<machine::NetworkInterface> network_interfaces();

// The ProductVersion that sw_vers prints, or a sentence when there is no sw_vers on PATH.
std::string get_macos_version();
// The whole number before the first "." of get_macos_version(); ValueError when none.
int get_macos_main_version();

// Whether the pictures that come in a "ventura" and a "monterey" variant take "ventura":
// above main version 12, and also where the version is unknown (no sw_vers, as on this
// desktop), which is logged. Any other error of get_macos_main_version passes on.
bool takes_ventura_pictures();

// system, node, release, processor, architecture.
Record get_device_info();
// The host name up to its first ".", in lower case.
std::string node_name(const std::string& host_name);

// The installed application's short version: text, "0.0.0" when it is not installed, or
// none when its property list has no such entry or one that is not text (logged). The list
// is /Applications/Morvi.app/Contents/Info.plist; where that does not exist and the program
// runs installed, the installed tree's own Info.plist in its resource folder.
std::optional<std::string> get_app_version();
std::optional<std::string> get_app_version_from(const std::string& plist_path);

// Told by the launcher when it runs as the packaged application; none: a development run
// ("dev", with the working directory as run path).
void set_packaged_resource_dir(std::optional<std::string> dir);

// The user's record for one request: a copy of the static record's top level followed by
// datetime_user_request_local, datetime_user_request_utc, query, task (null when none),
// id, device_mac and device_name.
Record collect_user_request_data(const std::string& query, const std::optional<std::string>& task,
                                 const Record& user_static_data);

// "2024-03-05T14:07:09.012345", or "2024-03-05T14:07:09" at a whole second; no zone.
std::string get_local_time();
std::string get_utc_time();
std::string format_time_stamp(const clock::DateTime& time);

}  // namespace morvi::devinfo
