/*
 * Checks an Ed25519 signature through OpenSSL's EVP interface, reporting every failure along the
 * way as an invalid signature.
 */
#include "Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace ov {

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature)
{
    // Lengths are settled first, so a 31-byte key or a 65-byte signature is turned down before
    // OpenSSL sees it.
    if (publicKey.size() != ed25519PublicKeyBytes || signature.size() != ed25519SignatureBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes inside the signature scheme: no digest is named.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // A mismatch gives 0 and other errors can give a negative value, so only exactly 1 counts.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace ov
