#pragma once
// An HTTPS server on 127.0.0.1 with a self-signed certificate of its own, made when it
// starts, and the certificate making itself. No test framework here: the test fixture
// (support/https_server.h) and the demo backend (tools/demo-backend) are both built on it.
// A client trusts the server by naming certificate_file() as its CA bundle.
//
// Thread contract: the handler runs on the server's worker threads, several at a time
// when requests overlap; everything else is called from the thread that owns the server.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace morvi::test {

// The PEM files of a certificate and its private key.
struct CertificateFiles {
  std::string certificate;
  std::string key;
};

// A fresh P-256 key and a self-signed CA certificate for the IP address 127.0.0.1, valid
// from an hour ago for a day, written into `folder` as cert.pem and key.pem (the key
// readable by its owner only). Throws std::runtime_error.
CertificateFiles make_loopback_certificate(const std::string& folder);

class LoopbackHttpsServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string remote_address;
    int remote_port = 0;  // with the address, tells the client's connections apart
  };
  struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    double delay_seconds = 0;  // waits before answering; stopping the server cuts it short
  };
  using Handler = std::function<Response(const Request&)>;

  // Serves every method and path through `handler` on 127.0.0.1 and `port` (0: a free
  // port), with a certificate made into `folder`. Returns once it listens. Throws
  // std::runtime_error.
  LoopbackHttpsServer(const std::string& folder, Handler handler, int port = 0);
  // Stops at once; a reply still waiting out its delay is answered 503.
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  // "https://127.0.0.1:<port>/"
  std::string url() const;
  int port() const;
  const std::string& certificate_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvi::test
