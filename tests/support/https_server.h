#pragma once
// A real HTTPS server on 127.0.0.1 and an ephemeral port, with a self-signed certificate
// made when it starts (support/loopback_https.h). Each test scripts the replies of the
// routes it needs; the client trusts the certificate through MORVI_CA_BUNDLE (see trust()).
//
//   HttpsServer server;
//   auto trusted = server.trust();
//   server.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
//   ScopedEnv echo("MORVI_IP_ECHO_URL", server.url());

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/loopback_https.h"
#include "support/scoped_env.h"

namespace morvi::test {

class HttpsServer {
 public:
  using Response = LoopbackHttpsServer::Response;
  using Request = LoopbackHttpsServer::Request;

  HttpsServer();
  ~HttpsServer();  // stops at once, also with a delayed reply still waiting
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:<port>/"
  std::string url() const;
  int port() const;
  // The PEM file of the server's certificate.
  std::string certificate_file() const;

  // MORVI_CA_BUNDLE names this server's certificate while the result lives.
  std::unique_ptr<ScopedEnv> trust() const;
  // A PEM bundle of the system's certificates and this server's: trusted as MORVI_CA_BUNDLE,
  // a store as large as the one an installed Morvi reads. Made on the first call.
  std::string system_store_bundle() const;

  // Scripts the reply for a method ("GET", "POST") and path ("/run_skills"); a path that is
  // not scripted answers 404 with an empty body. A later call for the same route replaces
  // the reply.
  void on(const std::string& method, const std::string& path, Response response);

  // Every request received so far, in order; a request is recorded when it arrives,
  // before any delay.
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port with nothing listening on it.
int refused_port();

}  // namespace morvi::test
