/*
 * Drives the HTTP client over loopback against an HTTPS fixture, a listener that never speaks, a
 * port that refuses and openssl's s_server. A typical test tells the fixture how to answer a path,
 * sends a request and checks both the reply and what the server recorded. Failures are told apart
 * by type: time-out, connection failure, error status or another request error, so catch blocks
 * name the particular types before the general one. Which certificates count is set through the
 * environment, for the fixture's lifetime or for a narrower scope inside a test.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/errors.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/https_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::http {
namespace {

using test::HttpsServer;
using test::ScopedEnv;

// The marker tells a header that was not sent from one sent with an empty value.
std::string header(const HttpsServer::Request& request, const std::string& name) {
  auto found = request.headers.find(name);
  return found == request.headers.end() ? "<none>" : found->second;
}

class HttpTest : public ::testing::Test {
 protected:
  // Declared before the trust setting, which is made from it. Members go in reverse order, so the
  // environment is restored while the server still exists. Every test gets a fresh pair, so its
  // request counts start at zero.
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
};

TEST_F(HttpTest, GetSendsTheGivenHeadersAndReturnsTheReply) {
  server.on("GET", "/ip", {.status = 200, .body = "203.0.113.7", .content_type = "text/plain"});

  Reply reply = get(server.url() + "ip", 5, {{"X-Probe", "one"}});

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.url, server.url() + "ip");
  EXPECT_EQ(reply.body, "203.0.113.7");
  EXPECT_EQ(reply.text(), "203.0.113.7");
  // Must hold before the first request is looked at, hence ASSERT.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(header(server.requests()[0], "x-probe"), "one");
}

TEST_F(HttpTest, PostSendsBodyAndOnlyTheCallersContentType) {
  server.on(
      "POST", "/run_skills",
      {.status = 200, .body = R"({"response":"ok","a":1})", .content_type = "application/json"});
  // Letters outside ASCII show that the body goes out byte for byte, without re-encoding.
  const std::string body = R"({"query":"Grüße","task":null})";

  Reply reply = post(server.url() + "run_skills", body, {{"Content-Type", "application/json"}}, 5);

  EXPECT_EQ(reply.json()["response"], "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/run_skills");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.headers.count("content-type"), 1u);
  EXPECT_EQ(header(seen, "content-type"), "application/json");
  // With "Expect: 100-continue" a client holds its body back until the server gives the go-ahead,
  // which can cost a wait on each POST.
  EXPECT_EQ(seen.headers.count("expect"), 0u);
}

TEST_F(HttpTest, PostWithoutHeadersSendsNoContentType) {
  server.on("POST", "/plain", {.status = 200, .body = "", .content_type = "text/plain"});
  post(server.url() + "plain", "raw bytes", {}, 5);
  ASSERT_EQ(server.requests().size(), 1u);
  // HTTP libraries may label a POST body with a form type by default; here none may be added.
  EXPECT_EQ(server.requests()[0].headers.count("content-type"), 0u);
  EXPECT_EQ(server.requests()[0].body, "raw bytes");
}

TEST_F(HttpTest, JsonKeepsTheKeyOrderOfTheReply) {
  server.on("GET", "/", {.status = 200, .body = R"({"z":1,"a":2,"m":3})"});
  auto json = get(server.url(), 5).json();
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The default nlohmann::json object sorts its keys and would give a, m, z, so this order needs
  // the ordered variant.
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
}

TEST_F(HttpTest, BodyThatIsNotUtf8HasBytesButNoText) {
  // The byte 0xff occurs nowhere in valid UTF-8, so decoding has to fail while the raw body stays
  // readable.
  server.on("GET", "/", {.status = 200, .body = "ab\xff", .content_type = "text/plain"});
  Reply reply = get(server.url(), 5);
  EXPECT_EQ(reply.body, "ab\xff");
  EXPECT_THROW(reply.text(), UnicodeError);
  EXPECT_THROW(reply.json(), nlohmann::json::parse_error);
}

TEST_F(HttpTest, NoContentGivesAnEmptyBody) {
  server.on("GET", "/", {.status = 204, .body = ""});
  Reply reply = get(server.url(), 5);
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(reply.text(), "");
  EXPECT_NO_THROW(reply.raise_for_status());
}

TEST_F(HttpTest, ErrorStatusIsAReplyThatRaisesOnRequest) {
  struct Case {
    int status;
    std::string message;  // empty: no error
  };
  const std::string url = server.url() + "route";
  // An empty message means raise_for_status() must stay quiet, which includes the redirect 302.
  // The others must name the status, the phrase and the URL.
  const std::vector<Case> cases = {
      {200, ""},
      {201, ""},
      {302, ""},
      {404, "status 404 Not Found from " + url},
      {418, "status 418 I'm a teapot from " + url},
      {500, "status 500 Internal Server Error from " + url},
      {503, "status 503 Service Unavailable from " + url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Set anew in each round, so the same path answers with the next status.
    server.on("GET", "/route", {.status = c.status, .body = "body of the reply"});
    Reply reply = get(url, 5);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, "body of the reply");
    if (c.message.empty()) {
      EXPECT_NO_THROW(reply.raise_for_status());
      // Nothing was thrown, so there is no message to compare.
      continue;
    }
    try {
      reply.raise_for_status();
      ADD_FAILURE() << "no StatusError";
    } catch (const StatusError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(HttpTest, RaiseForStatusFallsBackToItsOwnReasonPhrase) {
  struct Case {
    int status;
    std::string reason, message;
  };
  // With no phrase from the server, a known status gets the standard one, while "Nowhere" from the
  // server wins over it. 499 and 599 have neither, so the phrase is dropped along with its space.
  const Case cases[] = {
      {404, "", "status 404 Not Found from https://example.invalid/"},
      {404, "Nowhere", "status 404 Nowhere from https://example.invalid/"},
      {499, "", "status 499 from https://example.invalid/"},  // none known: no double space
      {599, "", "status 599 from https://example.invalid/"},
  };
  for (const Case& c : cases) {
    // Built by hand, so the reason can be empty or odd without a server having to send it.
    Reply reply{
        .status = c.status, .url = "https://example.invalid/", .reason = c.reason, .body = ""};
    try {
      reply.raise_for_status();
      ADD_FAILURE() << "no StatusError for " << c.status;
    } catch (const StatusError& e) {
      // The message is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(HttpTest, SlowReplyIsATimeout) {
  // The delay is ten times the time allowed below, which leaves room for a slow machine.
  server.on("GET", "/slow", {.status = 200, .body = "late", .delay_seconds = 3});
  EXPECT_THROW(get(server.url() + "slow", 0.3), Timeout);
  EXPECT_EQ(server.requests().size(), 1u);  // sent once, not retried
}

// A peer that takes the connection but never answers the TLS handshake.
class SilentListener {
 public:
  // The port in the zeroed address is 0, which asks the kernel for a free one; getsockname then
  // tells which it chose. Nothing calls accept(): the kernel completes TCP connections for a
  // listening socket by itself, so a client gets connected and then waits for a TLS answer.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    // The address holds the port in network byte order, so it is turned round before use in a URL.
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(HttpTest, TimeoutWhileConnectingIsATimeout) {
  SilentListener silent;
  // TCP connects at once here, so the limit has to cover the TLS handshake as well.
  EXPECT_THROW(get("https://127.0.0.1:" + std::to_string(silent.port()) + "/", 0.3), Timeout);
}

TEST_F(HttpTest, RefusedPortIsAConnectionFailure) {
  std::string url = "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/";
  EXPECT_THROW(get(url, 5), ConnectionFailure);
  EXPECT_THROW(post(url, "{}", {}, 5), ConnectionFailure);
}

// The client's connections as the server saw them, one port each.
std::set<int> connections(const HttpsServer& server) {
  // A connection keeps its client port for life, so the number of distinct ports stands for the
  // number of connections.
  std::set<int> ports;
  for (const auto& request : server.requests()) ports.insert(request.remote_port);
  return ports;
}

// Whether this process holds a connection to the port that its peer has closed
// (CLOSE_WAIT in the kernel's table).
bool peer_closed_a_connection_to(int port) {
  // Covers IPv4 only, and the whole network namespace, so it is the port that picks out the
  // fixture's connection.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // The remote address is written in hex as address:port. For "0100007F:1F90" the part after the
    // colon, read in base 16, is 8080.
    if (std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port && state == "08")
      return true;
  }
  return false;
}

TEST_F(HttpTest, RequestsOneAfterAnotherFromAnyThreadShareOneConnection) {
  server.on("POST", "/run_skills", {.status = 200, .body = R"({"response":"ok"})"});
  // Each from a thread of its own, as a click's worker makes it.
  for (int run = 0; run < 10; ++run) {
    // Joined at once, so the requests never overlap and one connection can serve them all.
    // Overlapping ones could need more.
    std::thread([&] {
      EXPECT_EQ(post(server.url() + "run_skills", "{}", {}, 5).status, 200);
    }).join();
  }
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(connections(server).size(), 1u);
}

TEST_F(HttpTest, AConnectionTheServerClosedIsReplacedWithoutAnError) {
  server.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
  EXPECT_EQ(get(server.url(), 5).body, "203.0.113.7");
  // The fixture ends a connection after a second without requests.
  ASSERT_TRUE(test::eventually([&] { return peer_closed_a_connection_to(server.port()); }));
  // The wait above makes sure the close has reached this side, so this request really meets a dead
  // connection. The client must open another without the caller noticing.
  EXPECT_EQ(get(server.url(), 5).body, "203.0.113.7");
  EXPECT_EQ(server.requests().size(), 2u);
  // Two ports for two requests: the second went over a new connection.
  EXPECT_EQ(connections(server).size(), 2u);
}

TEST_F(HttpTest, RequestsAtTheSameTimeEachGetTheirReply) {
  // Both replies are held back for 0.3 s, so the two requests are very likely under way together
  // and a mix-up of replies would show.
  server.on("GET", "/a", {.status = 200, .body = "a", .delay_seconds = 0.3});
  server.on("GET", "/b", {.status = 200, .body = "b", .delay_seconds = 0.3});
  std::string a, b;
  std::thread first([&] { a = get(server.url() + "a", 5).body; });
  std::thread second([&] { b = get(server.url() + "b", 5).body; });
  first.join();
  second.join();
  EXPECT_EQ(a, "a");
  EXPECT_EQ(b, "b");
}

TEST_F(HttpTest, ReplyBodyPastTheBoundFailsTheRequestAndTheNextOneWorks) {
  const std::string url = server.url() + "big";
  server.on("GET", "/small", {.status = 200, .body = "small"});
  struct Case {
    size_t size;
    bool taken;
  };
  // The bound itself is still taken, and one byte more is refused, which pins the comparison down
  // from both sides.
  for (const Case& c : {Case{kMaxReplyBody, true}, Case{kMaxReplyBody + 1, false}}) {
    SCOPED_TRACE(c.size);
    server.on("GET", "/big", {.status = 200, .body = std::string(c.size, 'x')});
    if (c.taken) {
      // A longer limit than elsewhere, as tens of mebibytes have to pass through TLS.
      EXPECT_EQ(get(url, 30).body.size(), c.size);
    } else {
      try {
        get(url, 30);
        ADD_FAILURE() << "the reply was taken";
      } catch (const Timeout&) {
        ADD_FAILURE() << "reported as a time-out";
      } catch (const ConnectionFailure&) {
        ADD_FAILURE() << "reported as a connection failure";
      } catch (const Error& e) {
        // Neither of the special types fits, since the server was reached and answered in time;
        // hence the plain Error with its own text.
        EXPECT_EQ(std::string(e.what()), "reply body larger than 32 MiB (url: " + url + ")");
      }
    }
    // Runs after both cases: the unread rest of a refused body must not turn up in the next reply.
    EXPECT_EQ(get(server.url() + "small", 5).body, "small");
  }
}

TEST_F(HttpTest, UntrustedCertificateIsAConnectionFailure) {
  server.on("GET", "/", {.status = 200, .body = "secret"});
  // A connection made while the certificate was trusted is not kept for a request that
  // does not trust it.
  EXPECT_EQ(get(server.url(), 5).body, "secret");
  // Overrides the fixture's setting until the test ends. The connection opened above may still be
  // alive, and reusing it would skip the certificate check.
  ScopedEnv untrusted("MORVI_CA_BUNDLE", std::nullopt);
  try {
    get(server.url(), 5);
    ADD_FAILURE() << "the self-signed certificate was accepted";
  } catch (const ConnectionFailure& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  // Still one: the second attempt ended in the handshake, before any request was sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTest, TheFixtureAmongTheSystemsCertificatesIsTrusted) {
  server.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
  ScopedEnv with_system("MORVI_CA_BUNDLE", server.system_store_bundle());
  EXPECT_EQ(get(server.url(), 5).body, "203.0.113.7");
}

// A root, an intermediate and a server certificate for 127.0.0.1 signed by it, made with
// the openssl command; the server sends the intermediate, the bundle holds the root.
class Chain {
 public:
  Chain() {
    // A self-signed root, valid for one day. Without -nodes, openssl would ask for a passphrase to
    // encrypt the key.
    process::check_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=Morvi test root",
                        "-days", "1", "-keyout", file("root.key"), "-out", file("root.pem")});
    // The order is fixed, as an issuer's key and certificate must exist before it signs. CA:TRUE
    // and keyCertSign allow this one to sign others; without them a verifier rejects what it
    // issued.
    issue("intermediate", "root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign");
    // The client connects by address, so the certificate has to name that address as an IP entry.
    issue("server", "intermediate", "subjectAltName=IP:127.0.0.1");
  }
  std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  // Makes a key and a signing request, then signs the request with the issuer's key. The
  // extensions are passed in a file at the signing step, where openssl takes them from.
  void issue(const std::string& name, const std::string& issuer, const std::string& extensions) {
    process::check_run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=Morvi test " + name,
                        "-keyout", file(name + ".key"), "-out", file(name + ".csr")});
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before openssl reads it.
    std::ofstream(file(name + ".ext")) << extensions << "\n";
    process::check_run({"openssl", "x509", "-req", "-in", file(name + ".csr"), "-CA",
                        file(issuer + ".pem"), "-CAkey", file(issuer + ".key"), "-days", "1",
                        "-extfile", file(name + ".ext"), "-out", file(name + ".pem")});
  }
  test::TempDir dir_;
};

TEST_F(HttpTest, AChainToARootAmongTheSystemsCertificatesIsTrusted) {
  Chain chain;
  std::ofstream bundle(chain.file("bundle.pem"));
  bundle << std::ifstream(server.system_store_bundle()).rdbuf()
         << std::ifstream(chain.file("root.pem")).rdbuf();
  // Closed before the client reads the bundle; otherwise the end of the root could still sit in
  // the buffer.
  bundle.close();
  ScopedEnv trusted_root("MORVI_CA_BUNDLE", chain.file("bundle.pem"));
  // Nothing listens on this port yet, so openssl can take it.
  const int port = test::refused_port();
  // -cert_chain makes the server send the intermediate along. The bundle adds only the root, so
  // without it the client could not link the server's certificate to anything it trusts.
  test::Child tls_server(
      {"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
       "-cert", chain.file("server.pem"), "-key", chain.file("server.key"), "-cert_chain",
       chain.file("intermediate.pem")},
      false);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  // The child needs a moment to start listening, so the request is repeated until it succeeds or
  // eventually() gives up.
  ASSERT_TRUE(test::eventually([&] {
    try {
      return get(url, 5).status == 200;
    } catch (const ConnectionFailure& e) {
      // Refused until it listens; a certificate problem is the fault looked for.
      EXPECT_EQ(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
      // Tries again. A certificate error has already been recorded as a failure, so a later
      // success cannot hide it.
      return false;
    }
  }));
}

// Refused whole, as curl refuses such a file, even where it also holds the certificate.
TEST_F(HttpTest, ABundleWithABrokenBlockIsAConnectionFailureNamingIt) {
  server.on("GET", "/", {.status = 200, .body = "secret"});
  std::stringstream fixture;
  fixture << std::ifstream(server.certificate_file()).rdbuf();
  const std::string no_base64 =
      "-----BEGIN CERTIFICATE-----\nno base64 here!\n-----END CERTIFICATE-----\n";
  const std::string not_a_certificate =  // SEQUENCE { INTEGER 0 }
      "-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n";
  test::TempDir dir;
  int number = 0;
  // In the last two texts the good certificate comes first, so a loader that skips broken blocks
  // would connect and fail the test.
  for (const std::string& text :
       {std::string("no PEM block at all\n"), no_base64, not_a_certificate,
        fixture.str() + no_base64, fixture.str() + not_a_certificate}) {
    SCOPED_TRACE(text);
    // A file of its own each: a bundle is read once.
    const std::string bundle = dir.path() + "/bundle" + std::to_string(++number) + ".pem";
    std::ofstream(bundle) << text;
    ScopedEnv broken("MORVI_CA_BUNDLE", bundle);
    try {
      get(server.url(), 5);
      ADD_FAILURE() << "the bundle was taken";
    } catch (const ConnectionFailure& e) {
      // The message has to name the file, so that a user can tell which bundle is at fault.
      EXPECT_NE(std::string(e.what()).find(bundle), std::string::npos) << e.what();
    }
  }
  // No bundle got as far as a request, not even those holding the right certificate.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, FailureOtherThanConnectingIsAnotherRequestError) {
  // A malformed URL fails before any connection: neither time-out nor connection failure.
  try {
    get("https://", 5);
    // Reached only if get() returns. Success is the last handler, which takes any other Error and
    // does nothing; the ones before it catch the types that would be wrong here.
    ADD_FAILURE() << "no error";
  } catch (const Timeout&) {
    ADD_FAILURE() << "reported as a time-out";
  } catch (const ConnectionFailure&) {
    ADD_FAILURE() << "reported as a connection failure";
  } catch (const StatusError&) {
    ADD_FAILURE() << "reported as an error status";
  } catch (const Error&) {
  }
}

}  // namespace
}  // namespace morvi::http
