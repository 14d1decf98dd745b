#pragma once
// HTTPS client on libcurl. Certificates are always verified, against MORVI_CA_BUNDLE in
// place of the system's bundle when it is set (tests trust their fixture so); redirects
// are not followed; the time-out bounds the whole exchange, connecting included. An error
// status is a reply: callers decide what it means. A request is never repeated, except
// when a kept connection turns out closed by the server before any reply came on it: then
// curl sends it again on a new connection.
//
// One client serves the process: connections, TLS sessions, DNS answers and the parsed
// trust store are kept from one request to the next, whichever thread makes it. Any thread
// may make requests, several at a time.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace morvi::http {

// Any failure that comes in place of a reply.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// The time-out ran out, also while connecting.
class Timeout : public Error {
 public:
  using Error::Error;
};

// Refused, no route, name not found, TLS handshake or certificate failure.
class ConnectionFailure : public Error {
 public:
  using Error::Error;
};

// Raised by Reply::raise_for_status for a status from 400 to 599, which is a reply, not a
// failure in its place: a caller that tells the two apart catches this one first.
class StatusError : public Error {
 public:
  StatusError(long status, const std::string& message) : Error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

// The largest reply body taken; a longer one fails the request with an Error saying so.
inline constexpr size_t kMaxReplyBody = size_t{32} << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  long status = 0;
  std::string url;
  std::string reason;  // the status line's reason phrase; HTTP/2 sends none
  std::string body;    // the bytes as received

  // The body read as UTF-8, strictly; UnicodeError when it is not.
  std::string text() const;
  // The body read as JSON, objects keeping their key order; nlohmann parse_error when not.
  nlohmann::ordered_json json() const;
  // StatusError, e.g. "status 404 Not Found from https://...", for 400..599.
  void raise_for_status() const;
};

// Starts parsing the trusted certificates on a thread of its own, so that the first
// request finds them ready; a start-up calls it before its other work. Optional.
void prepare();

Reply get(const std::string& url, double timeout_seconds, const Headers& headers = {});
Reply post(const std::string& url, const std::string& body, const Headers& headers,
           double timeout_seconds);

}  // namespace morvi::http
