#include "version/update.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "data/devinfo.h"
#include "platform/config.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace morvi::update {
namespace {

struct Release {
  std::string version;
  std::string download_url;
};

// "1.10.0" -> {"1", "10", "0"}, each part without its leading zeros, so that parts compare
// as numbers of any size: the longer is the larger, and equal lengths compare as text.
std::vector<std::string> version_parts(std::string_view text) {
  std::vector<std::string> parts;
  for (std::string_view rest = text;;) {
    const size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      throw ValueError("not a version number: \"" + std::string(text) + "\"");
    }
    part.remove_prefix(std::min(part.find_first_not_of('0'), part.size() - 1));
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    rest.remove_prefix(dot + 1);
  }
}

int compare_parts(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// The release that the update address names. Error with the reason for each failure.
Release fetch_release(const std::string& url) {
  http::Reply reply;
  try {
    reply = http::get(url, config::get().update_timeout);
  } catch (const http::Error& e) {
    throw Error(std::string("no reply from ") + url + ": " + e.what());
  }
  if (reply.status != 200) {
    throw Error("status " + std::to_string(reply.status) + " from " + url);
  }
  nlohmann::ordered_json json;
  try {
    json = reply.json();
  } catch (const std::exception& e) {
    throw Error(std::string("the reply is not JSON: ") + e.what());
  }
  auto text_entry = [&](const char* key) -> std::string {
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) {
      throw Error(std::string("the reply has no \"") + key + "\" text");
    }
    return json[key].get<std::string>();
  };
  Release release{text_entry("version"), text_entry("download_url")};
  try {
    version_parts(release.version);
  } catch (const ValueError& e) {
    throw Error(std::string("the reply's version: ") + e.what());
  }
  // The address goes to the opener: only a web page, never a local file or program.
  if (std::optional<std::string> fault = config::https_url_fault(release.download_url)) {
    throw Error("the reply's download_url " + *fault);
  }
  return release;
}

// The version the user is shown (About, the device facts): the installed application's.
std::string own_version() {
  std::optional<std::string> version;
  try {
    version = devinfo::get_app_version();
  } catch (const std::exception& e) {
    throw Error(std::string("cannot read the own version: ") + e.what());
  }
  if (!version) throw Error("the installed application names no version");
  try {
    version_parts(*version);
  } catch (const ValueError& e) {
    throw Error(std::string("the own version: ") + e.what());
  }
  return *version;
}

}  // namespace

bool is_newer(std::string_view candidate, std::string_view own) {
  std::vector<std::string> a = version_parts(candidate), b = version_parts(own);
  const size_t size = std::max(a.size(), b.size());
  a.resize(size, "0");
  b.resize(size, "0");
  for (size_t i = 0; i < size; ++i) {
    if (int order = compare_parts(a[i], b[i])) return order > 0;
  }
  return false;
}

std::pair<bool, std::string> update_menu_copy(bool /*enable_cdn*/) {
  const std::string& url = config::get().update_url;
  if (url.empty()) return {false, "Automatic updates are off"};
  try {
    Release release = fetch_release(url);
    if (is_newer(release.version, own_version())) {
      return {true, "Update to Morvi v " + release.version};
    }
    return {false, "Morvi is up to date"};
  } catch (const Error& e) {
    log::error("Update check failed: %s", e.what());
    return {false, "Update check failed"};
  }
}

void run_update_pipeline(bool /*enable_cdn*/) {
  try {
    const std::string& url = config::get().update_url;
    if (url.empty()) throw Error("automatic updates are off");
    Release release = fetch_release(url);
    // The reply may have changed since the check that offered the update.
    const std::string own = own_version();
    if (!is_newer(release.version, own)) {
      throw Error("Morvi v " + release.version + " is not newer than this Morvi v " + own);
    }
    log::info("Opening the download page of Morvi v %s: %s", release.version.c_str(),
              release.download_url.c_str());
    try {
      opener::open_path(release.download_url);
    } catch (const std::exception& e) {  // process::CannotStart or process::Failed
      throw Error(std::string("cannot open the download page: ") + e.what());
    }
  } catch (const Error& e) {
    log::error("Update failed: %s", e.what());
    throw;
  }
}

}  // namespace morvi::update
