#pragma once
// Where ov_producer_copy_key finds the producer key, and the check of the
// program's own file that comes before it. The process starts with the
// standard choice (KeyStoreChooser::standard(), made on first use); tests
// and provisioning tools install their own store.

#include "KeyStore.h"
#include "StatusCodes.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace ov {

class ProducerKeySource {
public:
    using ProgramCheck = std::function<ov_status()>;

    // Replaces the store and the program check for every later key lookup.
    // Any thread; a lookup already running keeps the store it took.
    static void install(std::shared_ptr<KeyStore> store, ProgramCheck check = checkOwnProgram);
    // Goes back to the standard store, chosen again on next use.
    static void installStandard();

    // The current store, choosing the standard one on first use (which may
    // wait briefly for the session bus).
    static std::shared_ptr<KeyStore> store();
    // Runs the current program check.
    static ov_status checkProgram();

    // The standard check: the running executable (/proc/self/exe) must pass
    // checkProgramFile. A program file that others can rewrite could be
    // replaced by code that signs for the driver; macOS refuses such a
    // program by its code signature, we refuse it by ownership and mode.
    static ov_status checkOwnProgram();
    // 0 when `file` is a regular file owned by the user or root and not
    // writable by group or others, else kOVStatusSecCSReqFailed.
    static ov_status checkProgramFile(const std::filesystem::path& file);
};

} // namespace ov
