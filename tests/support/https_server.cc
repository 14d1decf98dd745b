/*
 * Answers HTTPS requests from a table of scripted replies and logs what comes in. The underlying
 * server's worker threads call handle(), while the test's thread fills the table with on() and
 * copies the log with requests(); one mutex guards both.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "support/loopback_https.h"

#include "support/temp_dir.h"

namespace morvi::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("HTTPS fixture: " + what);
}

}  // namespace

struct HttpsServer::Impl {
  TempDir dir;
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Response> routes;
  std::vector<Request> requests;
  // Last, so that it stops before the routes it reads go.
  std::unique_ptr<LoopbackHttpsServer> server;

  Response handle(const Request& request) {
    std::lock_guard lock(mutex);
    // Logged before the lookup, so a request without a route shows up in requests() too. The reply
    // is returned as a copy, and its delay is waited out by the caller after the lock is released,
    // so a slow route does not hold up the others.
    requests.push_back(request);
    auto found = routes.find({request.method, request.path});
    if (found != routes.end()) return found->second;
    return {.status = 404, .body = "", .content_type = "text/plain", .delay_seconds = 0};
  }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
  // The handler refers to the Impl on the heap, whose address stays the same while the server
  // runs.
  Impl& i = *impl_;
  i.server = std::make_unique<LoopbackHttpsServer>(
      i.dir.path(), [&i](const Request& request) { return i.handle(request); });
}

HttpsServer::~HttpsServer() = default;

std::string HttpsServer::url() const { return impl_->server->url(); }

int HttpsServer::port() const { return impl_->server->port(); }

std::string HttpsServer::certificate_file() const { return impl_->server->certificate_file(); }

std::unique_ptr<ScopedEnv> HttpsServer::trust() const {
  return std::make_unique<ScopedEnv>("MORVI_CA_BUNDLE", certificate_file());
}

std::string HttpsServer::system_store_bundle() const {
  const std::string bundle = impl_->dir.path() + "/system-and-fixture.pem";
  if (std::ifstream(bundle)) return bundle;
  std::ofstream out(bundle, std::ios::binary);
  for (const std::string& part :
       {std::string("/etc/ssl/certs/ca-certificates.crt"), certificate_file()}) {
    std::ifstream in(part, std::ios::binary);
    if (!in) fail("cannot read " + part);
    // The newline keeps one file's last line apart from the next file's first when the former ends
    // without one.
    out << in.rdbuf() << "\n";
  }
  if (!out.flush()) fail("cannot write " + bundle);
  return bundle;
}

void HttpsServer::on(const std::string& method, const std::string& path, Response response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(response);
}

std::vector<HttpsServer::Request> HttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int refused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free port, which getsockname() then writes into the same
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    fail("cannot bind a loopback socket");
  }
  ::close(fd);
  // The socket never listened and is closed by now, so the port refuses connections for as long as
  // nothing else binds it.
  return ntohs(address.sin_port);
}

}  // namespace morvi::test
