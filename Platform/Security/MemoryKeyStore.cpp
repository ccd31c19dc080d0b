/*
 * Holds secrets in a map under one mutex, copying them in on store() and out on load(), with a
 * settable failure status and a load counter for callers to inspect.
 */
#include "MemoryKeyStore.h"

namespace ov {

KeyLookup MemoryKeyStore::load(std::string_view tag)
{
    std::lock_guard guard(lock_);
    // Counted before any check, so loads with a bad tag or a forced failure count too.
    ++loads_;
    KeyLookup result;
    if (!isValidKeyTag(tag)) {
        result.status = kOVStatusSecParam;
        return result;
    }
    if (loadFailure_ != kOVStatusNoError) {
        result.status = loadFailure_;
        return result;
    }
    const auto found = items_.find(tag);
    if (found == items_.end())
        return result;
    // SecretBytes cannot be copied, so the bytes are assigned to a new buffer and the stored item
    // stays intact.
    result.key.assign(found->second.bytes());
    result.status = kOVStatusNoError;
    return result;
}

ov_status MemoryKeyStore::store(std::string_view tag, std::string_view, std::span<const std::uint8_t> secret)
{
    if (!isValidKeyTag(tag) || secret.empty())
        return kOVStatusSecParam;
    std::lock_guard guard(lock_);
    items_[std::string(tag)] = SecretBytes(secret);
    return kOVStatusNoError;
}

bool MemoryKeyStore::remove(std::string_view tag)
{
    std::lock_guard guard(lock_);
    const auto found = items_.find(tag);
    if (found == items_.end())
        return false;
    items_.erase(found);
    return true;
}

void MemoryKeyStore::failLoadsWith(ov_status status)
{
    std::lock_guard guard(lock_);
    loadFailure_ = status;
}

int MemoryKeyStore::loadCount() const
{
    std::lock_guard guard(lock_);
    return loads_;
}

} // namespace ov
