#pragma once
// Key storage in the desktop's Secret Service (GNOME Keyring, KWallet's
// bridge, KeePassXC) over libsecret. Items carry the schema
// "com.orvane.private-input.producer" with one attribute, "tag". Reads load
// secrets only from unlocked collections and never ask the service to
// unlock one, so a read never shows a prompt; a locked item reads as
// kOVStatusSecInteractionNotAllowed.

#include "KeyStore.h"

#include <memory>

namespace ov {

class SecretServiceKeyStore final : public KeyStore {
public:
    // Connects to the Secret Service on the session bus and opens a
    // transfer session. Nothing when no session bus or no service answers
    // within `timeoutSeconds`, or when the program was built without
    // libsecret. May block up to the timeout.
    static std::unique_ptr<SecretServiceKeyStore> connect(double timeoutSeconds = 3.0);
    ~SecretServiceKeyStore() override;

    KeyLookup load(std::string_view tag) override;
    ov_status store(std::string_view tag, std::string_view label, std::span<const std::uint8_t> secret) override;
    std::string description() const override { return "Secret Service"; }

    struct Connection;

private:
    explicit SecretServiceKeyStore(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

} // namespace ov
