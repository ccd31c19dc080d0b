#pragma once
// The inside of an ov_producer_key: an OpenSSL P-256 private key. Only the
// audio bridge's own sources include this.

#include <openssl/evp.h>

struct ov_producer_key {
    EVP_PKEY* pkey = nullptr;
};
