#include "DefaultsWriteError.h"

namespace ov {

std::optional<std::string> defaultsWriteError(const UserDefaults& store)
{
    // The store interface reports no write result; the file store keeps its own.
    const auto* file = dynamic_cast<const FileUserDefaults*>(&store);
    if (file == nullptr || file->lastWriteOK()) {
        return std::nullopt;
    }
    return file->lastError();
}

} // namespace ov
