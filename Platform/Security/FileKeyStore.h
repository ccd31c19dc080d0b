#pragma once
// Key storage where no Secret Service answers: one file per tag,
// "<folder>/<tag>.key", holding the secret's bytes. The folder is made with
// mode 0700 and every file with mode 0600 (created under a temporary name
// with O_EXCL and renamed into place, so a half-written or widely readable
// key never exists under the real name). A file that is not a regular file,
// is reached through a symbolic link, belongs to another user or can be
// read or written by group or others is refused, not repaired.

#include "KeyStore.h"

#include <filesystem>
#include <optional>

namespace ov {

class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::filesystem::path folder);

    // "~/.local/share/Orvane/keys" of the user running the process (home
    // folder from the password database, not the environment); nothing
    // when the user has no home folder.
    static std::optional<std::filesystem::path> standardFolder();

    KeyLookup load(std::string_view tag) override;
    ov_status store(std::string_view tag, std::string_view label, std::span<const std::uint8_t> secret) override;
    std::string description() const override;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path fileFor(std::string_view tag) const;

    // Largest secret the store reads back; a bigger file is refused (a key
    // of this system is a few hundred bytes).
    static constexpr std::size_t maxSecretBytes = 16384;

private:
    std::filesystem::path folder_;
};

} // namespace ov
