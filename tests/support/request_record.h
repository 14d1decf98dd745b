#pragma once
// What a test reads of a posted request record: its keys, in the order the backend
// receives them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace morvi::test {

// The keys of every request record, in their order; the skills' own keys follow them.
inline const std::vector<std::string>& request_record_keys() {
  static const std::vector<std::string> keys = {"ip_address",
                                                "user_id",
                                                "device_type",
                                                "run_path",
                                                "device_info",
                                                "app_version",
                                                "datetime_user_request_local",
                                                "datetime_user_request_utc",
                                                "query",
                                                "task",
                                                "id",
                                                "device_mac",
                                                "device_name"};
  return keys;
}

// The keys of a JSON object, in its order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace morvi::test
