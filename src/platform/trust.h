#pragma once
// The certificates the HTTPS client trusts, as an OpenSSL store. OpenSSL 3 takes some
// 20 ms to decode a bundle of the system's size (most of it in decoding public keys),
// and a start waits for that; here a bundle's certificates are indexed by subject name
// and each is decoded when a verification first asks for an issuer of that name, as
// OpenSSL's own lookup in a folder of hashed certificates does. Private to morvi_http.

#include <openssl/types.h>

#include <memory>
#include <string>

namespace morvi::http::trust {

using Store = std::shared_ptr<X509_STORE>;

// The certificates of a PEM bundle and of a folder of hashed certificates (either may be
// empty: none), with the flags curl sets on a store it fills. None when the bundle
// cannot be read, holds no certificate, or holds a block that is not one.
Store load(const std::string& bundle, const std::string& folder);

}  // namespace morvi::http::trust
