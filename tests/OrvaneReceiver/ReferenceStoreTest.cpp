/*
 * Feeds encoded audio records through a real pipe into a ReferenceStore and checks the snapshot it
 * leaves. records() builds the byte stream, readAll() pushes it through the pipe while the store
 * reads, and the tests compare the block count, the end flag and the error text. In both tests the
 * store must have ended once read() returns, with or without an error.
 */
#include "ReferenceStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace ov {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Block i is stamped time + i seconds and filled with one constant value: records(2, 480) gives
// stamps 10 and 11.
Bytes records(std::size_t count, std::size_t samples, double time = 10.0)
{
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes record = TimedAudioBlock { 1, time + double(i), std::vector<float>(samples, 0.25f) }.encoded();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// The store after reading `bytes` from a pipe to their end.
ReferenceStore::Snapshot readAll(const Bytes& bytes)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // A pipe buffers a limited number of bytes, so writing a long stream before reading it would
    // block for good. The writer therefore runs beside read(), and closing its end is what shows
    // the store the end of the stream.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t written = ::write(fds[1], bytes.data() + at, bytes.size() - at);
            if (written <= 0)
                break;
            at += std::size_t(written);
        }
        ::close(fds[1]);
    });
    ReferenceStore store;
    store.read(fds[0]);
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(store.ended());
    return store.snapshot();
}

TEST(ReferenceStore, KeepsBlocksUntilTheStreamEndsFailsOrPassesTheBound)
{
    Bytes cut = records(2, 480);
    // Seven bytes short, the second record is incomplete: the first block stays and the error
    // reports the rest.
    cut.resize(cut.size() - 7);
    // Exactly the bound in 8000-sample blocks, then one sample more.
    constexpr std::size_t kFull = ReferenceStore::maxSamples / 8000;
    Bytes overBound = records(kFull, 8000);
    const Bytes one = records(1, 1, 5000.0);
    overBound.insert(overBound.end(), one.begin(), one.end());

    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t blocks;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        { "nothing at all", {}, 0, std::nullopt },
        { "two records", records(2, 480), 2, std::nullopt },
        { "a cut last record", cut, 1, "Truncated reference packet" },
        { "the whole bound", records(kFull, 8000), kFull, std::nullopt },
        { "one sample beyond the bound", overBound, kFull, "Reference memory bound exceeded" },
    };
    for (const Case& c : cases) {
        const ReferenceStore::Snapshot snapshot = readAll(c.bytes);
        EXPECT_TRUE(snapshot.ended) << c.what;
        EXPECT_EQ(snapshot.blocks.size(), c.blocks) << c.what;
        EXPECT_EQ(snapshot.error, c.error) << c.what;
    }
}

TEST(ReferenceStore, AFailingReadEndsItWithTheSystemsText)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ReferenceStore store;
    store.read(fds[1]); // a write end cannot be read
    const auto snapshot = store.snapshot();
    EXPECT_TRUE(snapshot.ended);
    // The error is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(snapshot.error);
    EXPECT_NE(snapshot.error->find("Bad file descriptor"), std::string::npos) << *snapshot.error;
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace ov
