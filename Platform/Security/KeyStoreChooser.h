#pragma once
// Picks the process's key store: the Secret Service where one answers on
// the session bus, else a private file under the user's data folder.

#include "KeyStore.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace ov {

class KeyStoreChooser {
public:
    using Connect = std::function<std::unique_ptr<KeyStore>()>;

    // The store that `secretService` gives, or, when it gives none, a
    // FileKeyStore in `fileFolder`.
    static std::unique_ptr<KeyStore> choose(const Connect& secretService, const std::filesystem::path& fileFolder);
    // The standard choice: SecretServiceKeyStore::connect(), else the
    // FileKeyStore in FileKeyStore::standardFolder() (an empty folder when
    // the user has none, which finds nothing and stores nothing).
    static std::unique_ptr<KeyStore> standard();
};

} // namespace ov
