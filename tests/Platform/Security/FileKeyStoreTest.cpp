/*
 * Exercises FileKeyStore on real files below a fresh temporary folder: what it writes, which files
 * it refuses to read, and which tags it accepts as names. Most tests either let the store write or
 * plant a file by hand with a chosen mode, then judge the status that load gives. The fixture
 * removes the whole tree afterwards, so no test sees another's keys.
 */
#include "FileKeyStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace ov {
namespace {

constexpr std::string_view tag = "com.orvane.private-input.producer.p256.v2";

class FileKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X characters in place, so the pattern must be a
        // writable string and holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Neither level exists yet, so the first store has to create both folders itself.
        folder_ = root_ / "data" / "keys";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // lstat looks at the entry itself and not at a link's target. The mask drops the file type and
    // keeps the permission bits along with setuid, setgid and sticky.
    static mode_t modeOf(const std::filesystem::path& path)
    {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    // Writes a key file by hand, bypassing the store's own rules.
    void plant(const std::string& bytes, mode_t mode)
    {
        std::filesystem::create_directories(folder_);
        const auto path = FileKeyStore(folder_).fileFor(tag);
        // The unnamed stream closes at the end of this statement, so the bytes are written before
        // the mode changes. The mode is set by chmod because the umask would trim one given at
        // creation.
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

TEST_F(FileKeyStoreTest, StoresPrivatelyAndReadsBack)
{
    const mode_t previous = ::umask(0); // the widest umask must not widen the file
    FileKeyStore store(folder_);
    const std::vector<std::uint8_t> secret = {1, 2, 3, 250, 0, 7};
    // The status is only checked after the old umask is back, since a failing ASSERT returns at
    // once and would leave the process with umask 0.
    const ov_status status = store.store(tag, "label", secret);
    ::umask(previous);
    ASSERT_EQ(status, kOVStatusNoError);

    EXPECT_EQ(modeOf(store.fileFor(tag)), 0600u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    // Only the key itself is left: the temporary file was renamed away.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_))
        ++entries;
    EXPECT_EQ(entries, 1);

    KeyLookup lookup = store.load(tag);
    ASSERT_EQ(lookup.status, kOVStatusNoError);
    EXPECT_EQ(std::vector<std::uint8_t>(lookup.key.bytes().begin(), lookup.key.bytes().end()), secret);

    // Two bytes replace six, so a store that overwrote without truncating would leave old bytes
    // behind and fail the comparison.
    const std::vector<std::uint8_t> replacement = {9, 9};
    ASSERT_EQ(store.store(tag, "label", replacement), kOVStatusNoError);
    lookup = store.load(tag);
    EXPECT_EQ(std::vector<std::uint8_t>(lookup.key.bytes().begin(), lookup.key.bytes().end()), replacement);
}

TEST_F(FileKeyStoreTest, MissingKeyIsNotFound)
{
    EXPECT_EQ(FileKeyStore(folder_).load(tag).status, kOVStatusSecItemNotFound);
    // An empty folder path means there is nowhere to keep keys: loading finds nothing, while
    // storing must report a failure and not pretend success.
    EXPECT_EQ(FileKeyStore({}).load(tag).status, kOVStatusSecItemNotFound);
    EXPECT_NE(FileKeyStore({}).store(tag, "label", std::vector<std::uint8_t>{1}), kOVStatusNoError);
}

TEST_F(FileKeyStoreTest, RefusesKeyFilesOpenToOthers)
{
    // Each mode but the last grants group or others some access, be it read alone as in 0640 and
    // 0604 or write as well.
    for (const mode_t mode : {0640, 0604, 0660, 0606, 0644, 0700}) {
        SCOPED_TRACE(mode);
        plant("secret-bytes", mode);
        const KeyLookup lookup = FileKeyStore(folder_).load(tag);
        if (mode == 0700) {
            EXPECT_EQ(lookup.status, kOVStatusNoError); // owner-only bits are fine
            continue;
        }
        EXPECT_EQ(lookup.status, kOVStatusSecNoAccessForItem);
        EXPECT_TRUE(lookup.key.empty());
        EXPECT_NE(lookup.problem.find("group or others"), std::string::npos) << lookup.problem;
        // The problem text may end up in front of people, so it must not quote the file's
        // contents.
        EXPECT_EQ(lookup.problem.find("secret-bytes"), std::string::npos);
    }
}

TEST_F(FileKeyStoreTest, RefusesLinksDirectoriesAndOtherOwners)
{
    FileKeyStore store(folder_);
    std::filesystem::create_directories(folder_);
    const auto path = store.fileFor(tag);

    // The target is an ordinary file with mode 0600, so the link itself is the only ground for
    // refusal.
    const auto elsewhere = root_ / "elsewhere.key";
    std::ofstream(elsewhere) << "x";
    ::chmod(elsewhere.c_str(), 0600);
    std::filesystem::create_symlink(elsewhere, path);
    EXPECT_EQ(store.load(tag).status, kOVStatusSecNoAccessForItem);
    std::filesystem::remove(path);

    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0700);
    EXPECT_EQ(store.load(tag).status, kOVStatusSecNoAccessForItem);
    std::filesystem::remove(path);

    plant("secret", 0600);
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    // A group of -1 leaves the group as it is; just the owner changes, and the mode stays 0600.
    ASSERT_EQ(::chown(path.c_str(), 4242, static_cast<gid_t>(-1)), 0);
    const KeyLookup lookup = store.load(tag);
    EXPECT_EQ(lookup.status, kOVStatusSecNoAccessForItem);
    EXPECT_NE(lookup.problem.find("another user"), std::string::npos);
}

TEST_F(FileKeyStoreTest, TagsCannotLeaveTheFolder)
{
    FileKeyStore store(folder_);
    for (const char* bad : {"", "../escape", "a/b", ".hidden", "tag with space"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(store.store(bad, "label", std::vector<std::uint8_t>{1}), kOVStatusSecParam);
        EXPECT_EQ(store.load(bad).status, kOVStatusSecParam);
    }
    // With keys kept in data/keys, "../escape" would resolve to data/escape.key, so that is where
    // a leak would appear.
    EXPECT_FALSE(std::filesystem::exists(root_ / "data" / "escape.key"));
}

TEST(FileKeyStoreFolder, IsUnderTheUsersDataFolder)
{
    const auto folder = FileKeyStore::standardFolder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_EQ(folder->filename(), "keys");
    EXPECT_EQ(folder->parent_path().filename(), "Orvane");
    EXPECT_EQ(folder->parent_path().parent_path().filename(), "share");
}

} // namespace
} // namespace ov
