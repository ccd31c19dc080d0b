/*
 * Collects timed audio blocks from a stream on one thread while others poll for the end and take
 * copies. Each way out of the read loop sets the ended flag, with an error text unless the stream
 * simply ended.
 */
#include "ReferenceStore.h"

#include <exception>

namespace ov {

void ReferenceStore::read(int fd)
{
    for (;;) {
        std::optional<TimedAudioBlock> block;
        try {
            // Blocks without holding the lock, so ended() and snapshot() stay responsive.
            block = TimedAudioBlock::read(fd);
        } catch (const std::exception& error) {
            // VerificationError's text is its message; a failing read(2)
            // gives the system's description.
            stop(error.what());
            return;
        }
        if (!block) {
            stop(std::nullopt);
            return;
        }
        std::lock_guard guard(lock_);
        total_ += std::int64_t(block->samples.size());
        // Blocks stored earlier are kept; just this one is dropped.
        if (total_ > maxSamples) {
            error_ = "Reference memory bound exceeded";
            ended_ = true;
            return;
        }
        blocks_.push_back(std::move(*block));
    }
}

void ReferenceStore::stop(std::optional<std::string> error)
{
    std::lock_guard guard(lock_);
    error_ = std::move(error);
    ended_ = true;
}

bool ReferenceStore::ended() const
{
    std::lock_guard guard(lock_);
    return ended_;
}

ReferenceStore::Snapshot ReferenceStore::snapshot() const
{
    std::lock_guard guard(lock_);
    // A copy, since the reader may still be appending.
    return { blocks_, error_, ended_ };
}

} // namespace ov
