#pragma once
// The demo backend's routes, behind the loopback HTTPS server:
//   GET  /get_skills  the skill hierarchy, enciphered with the hierarchy key and salt
//   POST /run_skills  a skill's reply to the request record (skills.h), after the delay
//   GET  /            the IP echo: the caller's address as text
//   GET  /version     the updater's reply {"version", "download_url"}
// Anything else is 404. Every request is first appended to the request log. With
// fail_skills the two skill routes answer 500, as a backend whose skill service is down.
//
// Thread contract: handle() is called on the server's threads, several at a time.

#include <mutex>
#include <string>

#include "platform/files.h"
#include "support/loopback_https.h"

namespace morvi::demo {

struct Options {
  std::string hierarchy_key;   // 16 ASCII characters
  std::string cipher_salt;     // 16 ASCII characters
  std::string version;         // X.Y.Z
  double delay_seconds = 0;    // run_skills replies wait this long
  bool fail_skills = false;    // get_skills and run_skills answer 500
  std::string log_file;        // one JSON line per request; empty: none
  std::string scratch_folder;  // where the deck is made at start
};

class Backend {
 public:
  using Request = test::LoopbackHttpsServer::Request;
  using Response = test::LoopbackHttpsServer::Response;

  // Makes the enciphered hierarchy and the deck, and opens the log. Throws on failure.
  explicit Backend(Options options);
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  Response handle(const Request& request);

 private:
  void log(const Request& request);

  const Options options_;
  const std::string enciphered_hierarchy_;
  const std::string gzipped_deck_;
  files::Fd log_fd_;
  std::mutex log_mutex_;
};

}  // namespace morvi::demo
