#include "platform/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/config.h"
#include "platform/trust.h"
#include "platform/unicode.h"

namespace morvi::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw Error("libcurl could not be initialised");
  });
}

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Where curl would read the trusted certificates: the bundle of the setting or its own
// default bundle, and its default folder.
struct TrustPlaces {
  std::string file, folder;
  std::string key() const { return file + '\n' + folder; }
};

TrustPlaces trust_places() {
  // Never destroyed: detached threads (the hourly check) may ask while exit() runs.
  static const TrustPlaces* const defaults = new TrustPlaces([] {
    TrustPlaces places;
    CURL* probe = curl_easy_init();
    if (!probe) return places;
    char* file = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
    if (file) places.file = file;
    if (folder) places.folder = folder;
    curl_easy_cleanup(probe);
    return places;
  }());
  TrustPlaces places = *defaults;
  if (!config::get().ca_bundle.empty()) places.file = config::get().ca_bundle;
  return places;
}

using trust::Store;

// The trust stores by place. curl would read the bundle again for every new connection of
// every handle; each is read once here, and again after a day, as curl's own cache would.
class Stores {
 public:
  std::shared_future<Store> get(const TrustPlaces& places, std::launch how) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    Parsed& parsed = parsed_[places.key()];
    if (!parsed.store.valid() || now - parsed.at > kAge) {
      parsed = {std::async(how, trust::load, places.file, places.folder).share(), now};
    }
    return parsed.store;
  }

 private:
  static constexpr auto kAge = std::chrono::hours(24);
  struct Parsed {
    std::shared_future<Store> store;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex_;
  std::map<std::string, Parsed> parsed_;
};

// Never destroyed, as the pool below.
Stores& stores() {
  static Stores* stores = new Stores;
  return *stores;
}

CURLcode use_store(CURL*, void* ssl_context, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// Request handles not in use, by the trust places they were used with. A handle keeps
// what curl keeps per handle: its open connections, TLS sessions and DNS answers. A request
// takes the handle that was given back last, so requests made one after another reuse all
// of that whichever thread makes them (a click's worker thread lives for one request only);
// requests at the same time each take a handle of their own. A connection made trusting
// other certificates is never used again: curl cannot tell the stores apart.
class Pool {
 public:
  CURL* take(const std::string& trust) {
    {
      std::lock_guard lock(mutex_);
      for (auto idle = idle_.rbegin(); idle != idle_.rend(); ++idle) {
        if (idle->trust != trust) continue;
        CURL* handle = idle->handle;
        idle_.erase(std::next(idle).base());
        return handle;
      }
    }
    CURL* handle = curl_easy_init();
    if (!handle) throw Error("cannot create a request handle");
    return handle;
  }

  // Forgets the request's options (they point into the finished request) and keeps the rest.
  void give_back(CURL* handle, const std::string& trust) {
    curl_easy_reset(handle);
    std::unique_lock lock(mutex_);
    idle_.push_back({handle, trust});
    if (idle_.size() <= kIdleHandles) return;
    CURL* oldest = idle_.front().handle;
    idle_.erase(idle_.begin());
    lock.unlock();
    curl_easy_cleanup(oldest);
  }

 private:
  // More than the threads that ever make requests at once.
  static constexpr size_t kIdleHandles = 4;
  struct Idle {
    CURL* handle;
    std::string trust;
  };
  std::mutex mutex_;
  std::vector<Idle> idle_;  // the last given back last
};

// Never destroyed: a detached worker may still be inside a request when the process exits.
Pool& pool() {
  static Pool* pool = new Pool;
  return *pool;
}

class Lease {
 public:
  explicit Lease(std::string trust) : trust_(std::move(trust)), handle_(pool().take(trust_)) {}
  ~Lease() { pool().give_back(handle_, trust_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return handle_; }

 private:
  std::string trust_;
  CURL* handle_;
};

void append(List& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw Error("out of memory building request headers");
  (void)list.release();  // grown is the same list, now owned again below
  list.reset(grown);
}

bool equals_ignoring_case(const std::string& a, const char* b) {
  return curl_strequal(a.c_str(), b) != 0;
}

// Only the caller's headers go out: curl's own Content-Type for a POST body and its
// "Expect: 100-continue" are taken off unless the caller names them.
List header_list(const Headers& headers, bool has_body) {
  List list;
  bool content_type = false, expect = false;
  for (const auto& [name, value] : headers) {
    content_type |= equals_ignoring_case(name, "Content-Type");
    expect |= equals_ignoring_case(name, "Expect");
    // "Name;" is curl's way of sending a header with an empty value.
    append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  if (has_body && !content_type) append(list, "Content-Type:");
  if (has_body && !expect) append(list, "Expect:");
  return list;
}

struct Body {
  std::string& bytes;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  if (size * count > kMaxReplyBody - body->bytes.size()) {
    body->too_large = true;
    return 0;  // curl ends the transfer
  }
  body->bytes.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the last status line (after any 1xx interim reply).
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto* reason = static_cast<std::string*>(user);
    reason->clear();
    size_t code = line.find(' ');
    size_t text = code == line.npos ? line.npos : line.find(' ', code + 1);
    if (text != line.npos) {
      std::string_view rest = line.substr(text + 1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' '))
        rest.remove_suffix(1);
      reason->assign(rest);
    }
  }
  return size * count;
}

bool is_connection_failure(CURLcode code, CURL* handle) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return true;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      // A reset before the secure connection stood is a failure to connect; a kept
      // connection (no new one made) stood long before.
      curl_off_t established = 0;
      long connects = 0;
      curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &established);
      curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
      return established == 0 && connects > 0;
    }
    default:
      return false;
  }
}

[[noreturn]] void raise_failure(CURLcode code, CURL* handle, const char* detail,
                                const std::string& url) {
  std::string message = curl_easy_strerror(code);
  if (*detail) message += std::string(": ") + detail;
  message += " (url: " + url + ")";
  if (code == CURLE_OPERATION_TIMEDOUT) throw Timeout(message);
  if (is_connection_failure(code, handle)) throw ConnectionFailure(message);
  throw Error(message);
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK)
    throw Error(std::string("cannot set up the request: ") + curl_easy_strerror(code));
}

Reply perform(const std::string& url, const std::string* body, const Headers& headers,
              double timeout_seconds) {
  global_init();
  const TrustPlaces trust = trust_places();
  const Store store = stores().get(trust, std::launch::deferred).get();
  Lease lease(trust.key());
  CURL* h = lease.get();

  char detail[CURL_ERROR_SIZE] = "";
  Reply reply;
  reply.url = url;
  List list = header_list(headers, body != nullptr);

  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_ERRORBUFFER, detail);
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_FOLLOWLOCATION, 0L);
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (store) {
    set(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(h, CURLOPT_SSL_CTX_FUNCTION, use_store);
    set(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store.get()));
  } else if (!config::get().ca_bundle.empty()) {
    set(h, CURLOPT_CAINFO, config::get().ca_bundle.c_str());
  }
  // One limit for the whole exchange, connecting included; at least a millisecond,
  // since 0 would mean no limit at all.
  long timeout_ms = std::isfinite(timeout_seconds) && timeout_seconds > 0
                        ? std::max(1L, std::lround(timeout_seconds * 1000))
                        : 1L;
  set(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  set(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  set(h, CURLOPT_HTTPHEADER, list.get());
  set(h, CURLOPT_WRITEFUNCTION, on_body);
  Body received{reply.body};
  set(h, CURLOPT_WRITEDATA, &received);
  set(h, CURLOPT_HEADERFUNCTION, on_header);
  set(h, CURLOPT_HEADERDATA, &reply.reason);
  if (body) {
    set(h, CURLOPT_POST, 1L);
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(h, CURLOPT_POSTFIELDS, body->data());
  }

  CURLcode code = curl_easy_perform(h);
  if (received.too_large) {
    throw Error("reply body larger than " + std::to_string(kMaxReplyBody >> 20) +
                " MiB (url: " + url + ")");
  }
  if (code != CURLE_OK) raise_failure(code, h, detail, url);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

const char* standard_reason(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 418:
      return "I'm a Teapot";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

}  // namespace

std::string Reply::text() const {
  unicode::check_utf8(body);
  return body;
}

nlohmann::ordered_json Reply::json() const { return nlohmann::ordered_json::parse(body); }

void Reply::raise_for_status() const {
  if (status < 400 || status > 599) return;
  std::string phrase = reason.empty() ? standard_reason(status) : reason;
  // A status without a phrase of its own or a standard one reads "status 499 from ...".
  std::string message =
      "status " + std::to_string(status) + (phrase.empty() ? "" : " ") + phrase + " from " + url;
  throw StatusError(status, message);
}

void prepare() {
  try {
    global_init();
    stores().get(trust_places(), std::launch::async);
  } catch (const std::exception&) {
    // The first request meets the trouble again and reports it.
  }
}

Reply get(const std::string& url, double timeout_seconds, const Headers& headers) {
  return perform(url, nullptr, headers, timeout_seconds);
}

Reply post(const std::string& url, const std::string& body, const Headers& headers,
           double timeout_seconds) {
  return perform(url, &body, headers, timeout_seconds);
}

}  // namespace morvi::http
