#include "support/loopback_https.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace morvi::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("loopback HTTPS server: " + what);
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

// Replaces the file at `path`, created with `mode`, with what `write` puts into it.
template <typename Write>
void write_pem(const std::string& path, mode_t mode, Write write) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (!file) {
    if (fd >= 0) ::close(fd);
    fail("cannot write " + path);
  }
  bool ok = write(file);
  if (std::fclose(file) != 0 || !ok) fail("cannot write " + path);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Shuts down every connection that the server in this process accepted on `port`: a
// client that keeps its connection would otherwise hold the server's stop for the whole
// keep-alive time, since the library waits that long for a next request on each one.
void end_connections_on(int port) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) {
      continue;
    }
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

CertificateFiles make_loopback_certificate(const std::string& folder) {
  CertificateFiles files{folder + "/cert.pem", folder + "/key.pem"};
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make a key");
  Cert cert = make_certificate(key.get());
  write_pem(files.certificate, 0644, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
  write_pem(files.key, 0600, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return files;
}

struct LoopbackHttpsServer::Impl {
  CertificateFiles files;
  Handler handler;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};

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

  void serve(const httplib::Request& req, httplib::Response& res) {
    Request request{req.method, req.path, req.body, {}, req.remote_addr, req.remote_port};
    for (const auto& [name, value] : req.headers) request.headers.emplace(lower(name), value);
    Response reply = handler(request);
    if (reply.delay_seconds > 0 && !wait(reply.delay_seconds)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    if (!reply.body.empty() || reply.status != 204)
      res.set_content(reply.body, reply.content_type.c_str());
  }
};

LoopbackHttpsServer::LoopbackHttpsServer(const std::string& folder, Handler handler, int port)
    : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.files = make_loopback_certificate(folder);
  i.handler = std::move(handler);
  i.server = std::make_unique<httplib::SSLServer>(i.files.certificate.c_str(), i.files.key.c_str());
  if (!i.server->is_valid()) fail("the server does not take its certificate");
  auto serve = [&i](const httplib::Request& req, httplib::Response& res) { i.serve(req, res); };
  const char* any = ".*";
  i.server->Get(any, serve);
  i.server->Post(any, serve);
  i.server->Put(any, serve);
  i.server->Patch(any, serve);
  i.server->Delete(any, serve);
  i.server->Options(any, serve);
  // A kept connection ends after a second idle, as a backend's does sooner or later, and
  // serves any number of requests until then (the library's default ends it after five).
  i.server->set_keep_alive_timeout(1);
  i.server->set_keep_alive_max_count(1000);
  // A reply's header and body go out in separate writes: without this the body waits for
  // the client's delayed acknowledgement, some 40 ms, on every request.
  i.server->set_tcp_nodelay(true);
  // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second server
  // on a given port would share it instead of failing to bind.
  i.server->set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    i.port = i.server->bind_to_any_port("127.0.0.1");
  } else if (i.server->bind_to_port("127.0.0.1", port)) {
    i.port = port;
  }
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

LoopbackHttpsServer::~LoopbackHttpsServer() {
  impl_->stopping = true;
  impl_->server->stop();
  end_connections_on(impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackHttpsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

int LoopbackHttpsServer::port() const { return impl_->port; }

const std::string& LoopbackHttpsServer::certificate_file() const {
  return impl_->files.certificate;
}

}  // namespace morvi::test
