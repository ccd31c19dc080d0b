#include "ReceiverLines.h"

namespace ov {

void ReceiverLines::print(std::string_view line)
{
    std::lock_guard guard(lock_);
    if (!finished_ && sink_)
        sink_(line);
}

bool ReceiverLines::finish(std::string_view line)
{
    std::lock_guard guard(lock_);
    if (finished_)
        return false;
    finished_ = true;
    if (sink_)
        sink_(line);
    return true;
}

bool ReceiverLines::finished() const
{
    std::lock_guard guard(lock_);
    return finished_;
}

} // namespace ov
