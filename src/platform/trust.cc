#include "platform/trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <vector>

namespace morvi::http::trust {
namespace {

struct Entry {
  X509_NAME* subject;
  std::vector<unsigned char> der;
  bool with_trust;  // a "TRUSTED CERTIFICATE": trust settings follow the certificate
};

struct Index {
  std::vector<Entry> entries;
  ~Index() {
    for (Entry& entry : entries) X509_NAME_free(entry.subject);
  }
};

// The next DER element from p: its tag and contents; null when it does not fit.
const unsigned char* element(const unsigned char* p, const unsigned char* end, unsigned char& tag,
                             const unsigned char*& contents) {
  if (end - p < 2) return nullptr;
  tag = *p++;
  size_t length = *p++;
  if (length & 0x80) {
    int bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || end - p < bytes) return nullptr;
    length = 0;
    while (bytes--) length = length << 8 | *p++;
  }
  if (static_cast<size_t>(end - p) < length) return nullptr;
  contents = p;
  return p + length;
}

// The subject of a DER certificate, read without decoding the rest (the public key above
// all): Certificate { TBSCertificate { [0] version?, serial, signature algorithm, issuer,
// validity, subject, ... }, ... }.
X509_NAME* subject_of(const std::vector<unsigned char>& der) {
  const unsigned char* end = der.data() + der.size();
  unsigned char tag;
  const unsigned char *certificate, *fields;
  if (!element(der.data(), end, tag, certificate) || tag != 0x30) return nullptr;
  const unsigned char* tbs_end = element(certificate, end, tag, fields);
  if (!tbs_end || tag != 0x30) return nullptr;
  const unsigned char* p = fields;
  const unsigned char* contents;
  const unsigned char* next = element(p, tbs_end, tag, contents);
  if (next && tag == 0xa0) p = next;  // the version
  for (int field = 0; field < 4 && p; ++field) p = element(p, tbs_end, tag, contents);
  if (!p) return nullptr;
  const unsigned char* subject = p;
  const unsigned char* subject_end = element(p, tbs_end, tag, contents);
  if (!subject_end || tag != 0x30) return nullptr;
  return d2i_X509_NAME(nullptr, &subject, subject_end - subject);
}

bool is_certificate(const char* name) {
  return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
         std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// Every certificate block of the bundle; false on a block that cannot be read. Other blocks
// (CRLs, keys) are passed over: curl checks no CRL unless it is given a CRL file.
bool read_bundle(const std::string& bundle, Index& index) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(bundle.c_str(), "r"), BIO_free);
  if (!in) return false;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  while (PEM_read_bio(in.get(), &name, &header, &data, &length)) {
    bool certificate = is_certificate(name);
    Entry entry{nullptr, std::vector<unsigned char>(data, data + length),
                std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0};
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (!certificate) continue;
    entry.subject = subject_of(entry.der);
    if (!entry.subject) return false;
    index.entries.push_back(std::move(entry));
  }
  // The end of the file reads as a block that does not start.
  unsigned long last = ERR_peek_last_error();
  return !index.entries.empty() && ERR_GET_LIB(last) == ERR_LIB_PEM &&
         ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
}

// Adds every certificate of that subject to the store and answers with one of them, which
// the store holds (the caller takes a reference of its own, as from a folder lookup).
int by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
               X509_OBJECT* answer) {
  if (type != X509_LU_X509) return 0;
  const auto* index = static_cast<const Index*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  int found = 0;
  for (const Entry& entry : index->entries) {
    if (X509_NAME_cmp(entry.subject, name) != 0) continue;
    const unsigned char* p = entry.der.data();
    long size = static_cast<long>(entry.der.size());
    X509* cert = entry.with_trust ? d2i_X509_AUX(nullptr, &p, size) : d2i_X509(nullptr, &p, size);
    if (!cert) continue;
    if (X509_STORE_add_cert(store, cert) == 1 && !found && X509_OBJECT_set1_X509(answer, cert)) {
      X509_free(cert);  // the answer's reference, lent from the store's
      found = 1;
    }
    X509_free(cert);
  }
  return found;
}

void free_index(X509_LOOKUP* lookup) {
  delete static_cast<Index*>(X509_LOOKUP_get_method_data(lookup));
}

// Never freed: every store made here points at it.
X509_LOOKUP_METHOD* bundle_method() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("morvi bundle by subject");
    if (m) {
      X509_LOOKUP_meth_set_get_by_subject(m, by_subject);
      X509_LOOKUP_meth_set_free(m, free_index);
    }
    return m;
  }();
  return method;
}

}  // namespace

Store load(const std::string& bundle, const std::string& folder) {
  Store store(X509_STORE_new(), X509_STORE_free);
  bool ready = store != nullptr;
  if (ready && !bundle.empty()) {
    auto index = std::make_unique<Index>();
    X509_LOOKUP* lookup = nullptr;
    ready = read_bundle(bundle, *index) && bundle_method() &&
            (lookup = X509_STORE_add_lookup(store.get(), bundle_method())) &&
            X509_LOOKUP_set_method_data(lookup, index.release());
  }
  if (ready && !folder.empty()) ready = X509_STORE_load_path(store.get(), folder.c_str()) == 1;
  ERR_clear_error();
  if (!ready) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace morvi::http::trust
