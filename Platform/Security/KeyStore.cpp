/*
 * Decides which tags can serve as plain names: "mic-key.1" passes, while "a/b", ".hidden" and an
 * empty tag fail.
 */
#include "KeyStore.h"

namespace ov {

bool isValidKeyTag(std::string_view tag)
{
    if (tag.empty() || tag.size() > 128 || tag.front() == '.')
        return false;
    for (char c : tag) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace ov
