#include "SecretBytes.h"

#include <string.h>

namespace ov {

void wipeMemory(void* data, std::size_t size)
{
    if (data != nullptr && size > 0)
        explicit_bzero(data, size);
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }

SecretBytes::~SecretBytes() { clear(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::assign(std::span<const std::uint8_t> bytes)
{
    clear();
    // Reserve first so that the copy never reallocates and leaves a stray
    // unwiped copy behind.
    std::vector<std::uint8_t> fresh;
    fresh.reserve(bytes.size());
    fresh.assign(bytes.begin(), bytes.end());
    bytes_ = std::move(fresh);
}

void SecretBytes::clear()
{
    // assign() never grows the buffer after the copy, so size() covers
    // every byte that ever held key material.
    wipeMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.shrink_to_fit();
}

} // namespace ov
