/*
 * Tries the Secret Service first and falls back to key files, so callers get a store in either
 * case.
 */
#include "KeyStoreChooser.h"

#include "FileKeyStore.h"
#include "SecretServiceKeyStore.h"

namespace ov {

std::unique_ptr<KeyStore> KeyStoreChooser::choose(const Connect& secretService,
                                                  const std::filesystem::path& fileFolder)
{
    if (secretService) {
        // A null result means no service answered; an empty function skips the attempt altogether.
        if (auto store = secretService())
            return store;
    }
    return std::make_unique<FileKeyStore>(fileFolder);
}

std::unique_ptr<KeyStore> KeyStoreChooser::standard()
{
    return choose([] { return std::unique_ptr<KeyStore>(SecretServiceKeyStore::connect()); },
                  FileKeyStore::standardFolder().value_or(std::filesystem::path()));
}

} // namespace ov
