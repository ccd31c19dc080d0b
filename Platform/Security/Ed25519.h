#pragma once
// Ed25519 signature checks (RFC 8032, pure Ed25519 over the whole message).

#include <cstddef>
#include <cstdint>
#include <span>

namespace ov {

inline constexpr std::size_t ed25519PublicKeyBytes = 32;
inline constexpr std::size_t ed25519SignatureBytes = 64;

// True only when `signature` is a valid signature of exactly `message`
// under `publicKey`; a key or signature of another length, or a key that is
// no curve point, is false.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

} // namespace ov
