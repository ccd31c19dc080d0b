#pragma once
// Where the private-microphone producer's key lives. Stands in for the
// keychain: a store holds one secret per tag, reads never show a prompt,
// and no implementation logs, prints or otherwise reveals a secret.

#include "SecretBytes.h"
#include "StatusCodes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ov {

// The outcome of a read: status 0 with the key, or a Security status
// (kOVStatusSecItemNotFound when no key has the tag). `problem` is a
// sentence for diagnostics when a stored item was refused; it never holds
// key material.
struct KeyLookup {
    ov_status status = kOVStatusSecItemNotFound;
    SecretBytes key;
    std::string problem;
};

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // Reads the secret stored under `tag` without any user interaction.
    // Any thread; may block on I/O.
    virtual KeyLookup load(std::string_view tag) = 0;
    // Stores `secret` under `tag`, replacing an older one; `label` is the
    // item's human-readable name where the store keeps one. Returns 0 or a
    // Security status. Any thread; may block on I/O.
    virtual ov_status store(std::string_view tag, std::string_view label, std::span<const std::uint8_t> secret) = 0;
    // Names the store for diagnostics ("Secret Service", "file <folder>").
    virtual std::string description() const = 0;
};

// True when `tag` can name an item in every store: 1 to 128 characters of
// letters, digits, '.', '-' and '_', not starting with '.'. Stores refuse
// other tags so that a tag can never reach outside the file store's folder.
bool isValidKeyTag(std::string_view tag);

} // namespace ov
