#pragma once
// A byte buffer for key material: move-only, wiped when it is released or
// replaced, and never printable (no stream operator, no text conversion).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ov {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    ~SecretBytes();

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    // Replaces the contents (the old bytes are wiped first).
    void assign(std::span<const std::uint8_t> bytes);
    void clear();

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites memory in a way the optimiser may not drop.
void wipeMemory(void* data, std::size_t size);

} // namespace ov
