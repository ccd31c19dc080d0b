/*
 * Makes a new key pair per object through OpenSSL, hands out the raw public key and signs messages
 * with the private half, which stays inside. A failing OpenSSL call throws, so a test never goes
 * on with a partial result.
 */
#pragma once
// A fresh Ed25519 key pair for tests that sign what the program checks.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace ov::test {

class Ed25519Signer {
public:
    Ed25519Signer()
    {
        EVP_PKEY* key = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // A null key tells keygen to allocate one. OpenSSL reports failure as zero or a negative
        // value, hence the comparison with 1.
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        key_.reset(key);
    }

    std::vector<std::uint8_t> publicKey() const
    {
        std::vector<std::uint8_t> bytes(32);
        std::size_t size = bytes.size();
        if (EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &size) != 1 || size != 32)
            throw std::runtime_error("Ed25519 public key unreadable");
        return bytes;
    }

    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t size = signature.size();
        // Ed25519 does its own hashing, so the digest argument must be null and the message goes
        // in by one call.
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1
            || EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
            throw std::runtime_error("Ed25519 signing failed");
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

} // namespace ov::test
