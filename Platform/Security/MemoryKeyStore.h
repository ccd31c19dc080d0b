#pragma once
// A key store that keeps its secrets in memory only: for tests and
// provisioning dry runs. Thread safe.

#include "KeyStore.h"

#include <map>
#include <mutex>

namespace ov {

class MemoryKeyStore final : public KeyStore {
public:
    KeyLookup load(std::string_view tag) override;
    ov_status store(std::string_view tag, std::string_view label, std::span<const std::uint8_t> secret) override;
    std::string description() const override { return "memory"; }

    // Removes the item; true when there was one.
    bool remove(std::string_view tag);
    // Makes every later load fail with `status` (0 restores normal reads).
    void failLoadsWith(ov_status status);
    int loadCount() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, SecretBytes, std::less<>> items_;
    ov_status loadFailure_ = kOVStatusNoError;
    int loads_ = 0;
};

} // namespace ov
