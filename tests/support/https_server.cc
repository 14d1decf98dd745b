#include "support/https_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace morvi::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("HTTPS fixture: " + what);
}

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) fail("cannot add a certificate extension");
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid for a day.
Cert make_certificate(EVP_PKEY* key) {
  Cert cert(X509_new());
  if (!cert) fail("cannot make a certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(::time(nullptr)));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  if (!X509_sign(cert.get(), key, EVP_sha256())) fail("cannot sign the certificate");
  return cert;
}

template <typename Write>
void write_pem(const std::string& path, Write write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) fail("cannot write " + path);
  bool ok = write(file);
  if (std::fclose(file) != 0 || !ok) fail("cannot write " + path);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

struct HttpsServer::Impl {
  TempDir dir;
  std::string cert_file = dir.file("cert.pem");
  std::string key_file = dir.file("key.pem");
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Response> routes;
  std::vector<Request> requests;

  void make_key_and_certificate() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("cannot make a key");
    Cert cert = make_certificate(key.get());
    write_pem(cert_file, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
    write_pem(key_file, [&](FILE* f) {
      return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
  }

  // Waits in small slices so that stopping the server never waits out a long delay.
  bool wait(double seconds) const {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < until) {
      if (stopping) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    Response reply{.status = 404, .body = "", .content_type = "text/plain", .delay_seconds = 0};
    {
      std::lock_guard lock(mutex);
      Request seen{req.method, req.path, req.body, {}};
      for (const auto& [name, value] : req.headers) seen.headers.emplace(lower(name), value);
      requests.push_back(std::move(seen));
      auto found = routes.find({req.method, req.path});
      if (found != routes.end()) reply = found->second;
    }
    if (reply.delay_seconds > 0 && !wait(reply.delay_seconds)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    if (!reply.body.empty() || reply.status != 204)
      res.set_content(reply.body, reply.content_type.c_str());
  }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.make_key_and_certificate();
  i.server = std::make_unique<httplib::SSLServer>(i.cert_file.c_str(), i.key_file.c_str());
  if (!i.server->is_valid()) fail("the server does not take its certificate");
  auto handler = [&i](const httplib::Request& req, httplib::Response& res) { i.handle(req, res); };
  const char* any = ".*";
  i.server->Get(any, handler);
  i.server->Post(any, handler);
  i.server->Put(any, handler);
  i.server->Patch(any, handler);
  i.server->Delete(any, handler);
  i.server->Options(any, handler);
  i.server->set_keep_alive_timeout(1);
  i.port = i.server->bind_to_any_port("127.0.0.1");
  if (i.port <= 0) fail("cannot bind to a loopback port");
  i.thread = std::thread([&i] {
    i.server->listen_after_bind();
    i.ended = true;
  });
  while (!i.server->is_running() && !i.ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!i.server->is_running()) {
    i.thread.join();
    fail("the server did not start listening");
  }
}

HttpsServer::~HttpsServer() {
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

int HttpsServer::port() const { return impl_->port; }

std::string HttpsServer::certificate_file() const { return impl_->cert_file; }

std::unique_ptr<ScopedEnv> HttpsServer::trust() const {
  return std::make_unique<ScopedEnv>("MORVI_CA_BUNDLE", impl_->cert_file);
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
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    fail("cannot bind a loopback socket");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace morvi::test
