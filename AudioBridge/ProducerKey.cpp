// ov_producer_copy_key and the key's small C surface, over the key store
// of ProducerKeySource. Keys are kept as DER (RFC 5915 ECPrivateKey bytes);
// every temporary copy of them is wiped.

#include "ov_owned.h"

#include "FileKeyStore.h"
#include "KeyStoreChooser.h"
#include "ProducerKeyHandle.h"
#include "ProducerKeySource.h"
#include "SecretServiceKeyStore.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ov {

namespace {

// Process-wide choice of key store and program check. The lock guards both members, which
// install() may replace while other threads read them.
struct SourceState {
    std::mutex lock;
    std::shared_ptr<KeyStore> store;
    ProducerKeySource::ProgramCheck check = ProducerKeySource::checkOwnProgram;
};

SourceState& sourceState()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static SourceState state;
    return state;
}

constexpr std::string_view keyTag = OV_PRODUCER_KEY_TAG;

bool isP256(EVP_PKEY* pkey)
{
    // The type is tested first because the group name is a parameter of EC keys; an RSA key, for
    // one, stops here.
    if (pkey == nullptr || !EVP_PKEY_is_a(pkey, "EC"))
        return false;
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return false;
    return std::string_view(group, length) == SN_X9_62_prime256v1;
}

// The stored bytes as a key; nothing unless they are exactly one P-256 key.
EVP_PKEY* decodeKey(std::span<const std::uint8_t> der)
{
    // The decoder moves the cursor past what it parsed. A cursor short of the end therefore means
    // trailing bytes, and the key is refused even though it decoded.
    const unsigned char* cursor = der.data();
    EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()));
    if (pkey != nullptr && (cursor != der.data() + der.size() || !isP256(pkey))) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    return pkey;
}

// Makes a new P-256 key and saves it before handing it out, so a caller never gets a key that the
// store failed to keep. On success the caller owns *out; on failure it is left unwritten.
ov_status createAndStore(KeyStore& store, EVP_PKEY** out)
{
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (pkey == nullptr)
        return kOVStatusSecInternalError;
    unsigned char* der = nullptr;
    // With a null pointer passed in, the encoder allocates the buffer itself, which is why it must
    // be released below.
    const int length = i2d_PrivateKey(pkey, &der);
    if (length <= 0) {
        EVP_PKEY_free(pkey);
        return kOVStatusSecInternalError;
    }
    const ov_status status =
        store.store(keyTag, OV_PRODUCER_KEY_LABEL, {der, static_cast<std::size_t>(length)});
    // Wiped before the status is looked at, so both outcomes clear the private bytes.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    if (status != kOVStatusNoError) {
        EVP_PKEY_free(pkey);
        return status;
    }
    *out = pkey;
    return kOVStatusNoError;
}

} // namespace

// Replaces store and check together under one lock. A null store makes the next store() call
// choose the standard one, and an empty check falls back to checkOwnProgram.
void ProducerKeySource::install(std::shared_ptr<KeyStore> store, ProgramCheck check)
{
    SourceState& state = sourceState();
    std::lock_guard guard(state.lock);
    state.store = std::move(store);
    state.check = check ? std::move(check) : ProgramCheck(checkOwnProgram);
}

void ProducerKeySource::installStandard() { install(nullptr, checkOwnProgram); }

std::shared_ptr<KeyStore> ProducerKeySource::store()
{
    SourceState& state = sourceState();
    std::lock_guard guard(state.lock);
    // Choosing happens under the lock and the result is kept, so callers racing on first use share
    // one store. The others wait until the choice is made.
    if (!state.store) {
        // A session bus whose Secret Service does not start should not hold
        // the first handshake for long: 1 s, then the private file.
        state.store = KeyStoreChooser::choose(
            [] { return std::unique_ptr<KeyStore>(SecretServiceKeyStore::connect(1.0)); },
            FileKeyStore::standardFolder().value_or(std::filesystem::path()));
    }
    return state.store;
}

ov_status ProducerKeySource::checkProgram()
{
    // The check is copied under the lock and run after its release, so a slow check holds up
    // nobody and one that calls install() does not deadlock.
    ProgramCheck check;
    {
        SourceState& state = sourceState();
        std::lock_guard guard(state.lock);
        check = state.check;
    }
    return check ? check() : checkOwnProgram();
}

// stat() follows this link to the executable file of the running process.
ov_status ProducerKeySource::checkOwnProgram() { return checkProgramFile("/proc/self/exe"); }

// Accepts a regular file owned by the effective user or root that neither group nor others may
// write. Mode 0755 passes; 0775 fails on the group write bit. A file that cannot be examined is
// refused.
ov_status ProducerKeySource::checkProgramFile(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return kOVStatusSecCSReqFailed;
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return kOVStatusSecCSReqFailed;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return kOVStatusSecCSReqFailed;
    return kOVStatusNoError;
}

} // namespace ov

extern "C" {

ov_producer_key* ov_producer_copy_key(bool create, int32_t* status)
{
    int32_t ignored = 0;
    // Binding to a local when the caller passes null lets every path below set the result without
    // testing the pointer.
    int32_t& result = status != nullptr ? *status : ignored;

    // Runs before the store is touched, so a refused program neither loads nor creates a key.
    result = ov::ProducerKeySource::checkProgram();
    if (result != kOVStatusNoError)
        return nullptr;

    const std::shared_ptr<ov::KeyStore> store = ov::ProducerKeySource::store();
    ov::KeyLookup lookup = store->load(ov::keyTag);
    EVP_PKEY* pkey = nullptr;
    result = lookup.status;
    if (result == kOVStatusNoError) {
        pkey = ov::decodeKey(lookup.key.bytes());
        // The decoded key no longer needs the stored bytes, so they go at once, whether or not
        // decoding worked.
        lookup.key.clear();
        if (pkey == nullptr)
            result = kOVStatusSecDecode;
    } else if (create && result == kOVStatusSecItemNotFound) {
        // Only a missing item leads to a new key. Any other load failure, or bytes that do not
        // decode, is reported instead, so an existing entry is not replaced.
        result = ov::createAndStore(*store, &pkey);
    }
    if (result != kOVStatusNoError)
        return nullptr;

    auto* key = new (std::nothrow) ov_producer_key;
    if (key == nullptr) {
        // The handle would have taken ownership of the key; without one it has to be freed here.
        EVP_PKEY_free(pkey);
        result = kOVStatusSecAllocate;
        return nullptr;
    }
    key->pkey = pkey;
    return key;
}

void ov_producer_key_release(ov_producer_key* key)
{
    if (key == nullptr)
        return;
    // EVP_PKEY_free clears the private scalar of an EC key.
    EVP_PKEY_free(key->pkey);
    delete key;
}

size_t ov_producer_key_copy_public(const ov_producer_key* key, uint8_t* out, size_t capacity)
{
    if (key == nullptr || key->pkey == nullptr || out == nullptr)
        return 0;
    // Larger than the 65 bytes expected, and a local buffer, so the caller's memory stays
    // untouched until length and form have been checked.
    unsigned char point[80];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key->pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                        &length) != 1)
        return 0;
    // 0x04 marks the uncompressed form X9.63 describes: 1 + 32 + 32 bytes.
    if (length != 65 || point[0] != 0x04 || capacity < length)
        return 0;
    std::memcpy(out, point, length);
    return length;
}

} // extern "C"
