/*
 * Checks how one process becomes the primary for an identifier and how later launches reach it. A
 * claim takes a lock and socket in a folder, the role says who won, and listen turns activation
 * messages into callbacks run by the event loop. That is why the tests wait with qWaitFor before
 * they count. The first tests cover the steps before a claim: the file name and the choice of
 * folder.
 */
#include "SingleInstance.h"

#include "TempFolder.h"
#include "TestCoreApplication.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace ov {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstanceNameTest, IdentifiersBecomeSafeFileNames)
{
    // A character outside the accepted set becomes one '_', so the three slashes of
    // "../../etc/passwd" give ".._.._etc_passwd" and the result stays a single path component.
    // ".." and the empty text cannot name a file in the folder, so both become "_".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"com.orvane.prototype", "com.orvane.prototype"},
        {"com.orvane.ui-preview_2", "com.orvane.ui-preview_2"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a b\nc", "a_b_c"},
        {"..", "_"},
        {"", "_"},
    };
    for (const auto& [identifier, name] : cases)
        EXPECT_EQ(SingleInstance::fileName(identifier), name) << identifier;
}

TEST(SingleInstanceFolderTest, OnlyFoldersOfOursThatOthersCannotWrite)
{
    TempFolder root("orvane-instance-folder");
    const fs::path runtime = root.path() / "runtime";
    // "config" does not exist either, so the fallback has to be created together with its parent.
    const fs::path fallback = root.path() / "config" / "Orvane";

    // A runtime folder must be exactly 0700.
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    EXPECT_EQ(SingleInstance::folder(fallback, runtime), runtime);
    ::chmod(runtime.c_str(), 0755);
    // Else the fallback, created 0700 when missing.
    EXPECT_EQ(SingleInstance::folder(fallback, runtime), fallback);
    struct stat info{};
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A fallback others may write is refused, and so is a symbolic link.
    ::chmod(fallback.c_str(), 0777);
    EXPECT_EQ(SingleInstance::folder(fallback, runtime), std::nullopt);
    ::chmod(fallback.c_str(), 0755);
    // 0755 is enough for the fallback although the runtime folder was refused with the same mode:
    // here only write access for others counts.
    EXPECT_EQ(SingleInstance::folder(fallback, runtime), fallback);
    const fs::path link = root.path() / "link";
    fs::create_directory_symlink(fallback, link);
    EXPECT_EQ(SingleInstance::folder(link, runtime), std::nullopt);
    // The runtime folder is still 0755 and the fallback path is empty, so no candidate is left.
    EXPECT_EQ(SingleInstance::folder({}, runtime), std::nullopt);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testCoreApplication(); }

    // Connects to the socket and sends `bytes` as they are.
    void sendRaw(const std::string& bytes) const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath().string();
        // The path must be shorter than sun_path, 108 bytes on Linux; the zeroed address supplies
        // its final null.
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!bytes.empty()) {
            // With MSG_NOSIGNAL a listener that has already hung up makes send fail, where SIGPIPE
            // would end the test program.
            ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        }
        ::close(fd);
    }

    fs::path socketPath() const { return folder.path() / "com.orvane.prototype.socket"; }

    TempFolder folder{"orvane-instance"};
};

TEST_F(SingleInstanceTest, ASecondLaunchAsksTheFirstToComeForward)
{
    SingleInstance first = SingleInstance::claim(folder.path(), "com.orvane.prototype");
    ASSERT_EQ(first.role(), SingleInstance::Role::primary);
    EXPECT_EQ(first.socketPath(), socketPath());
    int activations = 0;
    first.listen([&] { ++activations; });

    // Launches before the first listens are queued on the socket too.
    const SingleInstance second = SingleInstance::claim(folder.path(), "com.orvane.prototype");
    // The claim itself sends the activation once it finds the lock taken; the test makes no other
    // call that could raise the count.
    EXPECT_EQ(second.role(), SingleInstance::Role::secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));

    // Another identifier is another application.
    const SingleInstance other = SingleInstance::claim(folder.path(), "com.orvane.ui-preview");
    EXPECT_EQ(other.role(), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, OnlyTheExactWordActivates)
{
    SingleInstance first = SingleInstance::claim(folder.path(), "com.orvane.prototype");
    int activations = 0;
    first.listen([&] { ++activations; });
    for (const std::string bytes : {"", "ACTIVATE", "activate now", "activ", "activate\nactivate", "quit"})
        sendRaw(bytes);
    // Sent last, so the refused messages are already queued ahead of it. The extra 100 ms after
    // the first activation lets a wrongly accepted one show up as a count above 1.
    sendRaw("activate\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations >= 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsHolder)
{
    {
        const SingleInstance first = SingleInstance::claim(folder.path(), "com.orvane.prototype");
        ASSERT_EQ(first.role(), SingleInstance::Role::primary);
    }
    EXPECT_FALSE(fs::exists(socketPath()));
    // A socket file left by a crashed instance does not block the next one.
    {
        const SingleInstance crashed = SingleInstance::claim(folder.path(), "com.orvane.prototype");
    }
    // A plain text file now stands where the socket belongs. The lock is free, so the role must
    // still be primary, and the activation below arrives only if listen has put a live socket in
    // its place.
    std::ofstream(socketPath()) << "stale";
    SingleInstance next = SingleInstance::claim(folder.path(), "com.orvane.prototype");
    ASSERT_EQ(next.role(), SingleInstance::Role::primary);
    int activations = 0;
    next.listen([&] { ++activations; });
    EXPECT_TRUE(SingleInstance::sendActivate(socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeOpenedLeavesTheProcessUnguarded)
{
    // A folder at the lock's path cannot be opened for writing, even by root, whom a file without
    // permissions would not stop.
    fs::create_directory(folder.path() / "com.orvane.prototype.lock");
    EXPECT_EQ(SingleInstance::claim(folder.path(), "com.orvane.prototype").role(), SingleInstance::Role::unguarded);
    EXPECT_FALSE(SingleInstance::sendActivate(folder.path() / "missing.socket"));
}

} // namespace
} // namespace ov
