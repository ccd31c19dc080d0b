#include "EvdevKeyboardSource.h"

#include "MainQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace ov {
namespace {

// A folder standing in for /dev/input.
class InputFolder {
public:
    InputFolder()
    {
        char pattern[] = "/tmp/orvane-input-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~InputFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    void addFile(const std::string& name, const std::string& content) { std::ofstream(path_ / name) << content; }

private:
    std::filesystem::path path_;
};

TEST(EvdevKeyboardSourceTest, AFolderWithoutKeyboardsIsObservedQuietly)
{
    InputFolder folder;
    // Nodes that are not input devices (a plain file, a mouse-like name
    // that is not an event node) are passed over, never retried in a loop.
    folder.addFile("event0", "not a device");
    folder.addFile("mouse0", "");
    ManualMainQueue queue;
    EvdevKeyboardSource source(queue, { folder.path(), 0.01 });
    EXPECT_TRUE(source.permissionGranted());
    EXPECT_TRUE(source.requestPermission());

    auto tap = source.install({ [](const KeyboardEvent&) { FAIL() << "no keyboard, no event"; }, [] {} });
    ASSERT_NE(tap, nullptr);
    EXPECT_TRUE(tap->enabled());
    EXPECT_EQ(tap->modifierFlags(), 0u);
    EXPECT_EQ(tap->lastInputAt(), std::nullopt);
    EXPECT_FALSE(tap->hasFnKey()) << "no keyboard lists Fn";
    tap.reset();
    EXPECT_EQ(queue.runPending(), 0);
}

TEST(EvdevKeyboardSourceTest, AMissingFolderRefusesNothing)
{
    ManualMainQueue queue;
    EvdevKeyboardSource source(queue, { "/nonexistent/orvane-input", 2.0 });
    EXPECT_TRUE(source.permissionGranted());
    auto tap = source.install({});
    ASSERT_NE(tap, nullptr);
    EXPECT_TRUE(tap->enabled());
}

} // namespace
} // namespace ov
