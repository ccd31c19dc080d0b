// Which program files may be started with the user's rights, decided on
// descriptors component by component.

#include "CheckedExecutable.h"

#include "ProgramFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace ov {
namespace {

namespace fs = std::filesystem;

// Each row of the table builds a small tree and opens one path in it. Accepted rows must yield a
// descriptor and a cleaned path; refused ones must give the expected reason, so that a refusal on
// other grounds does not pass as success.
TEST(CheckedExecutable, EveryComponentMustBeOursAndClosedToOthers)
{
    const TempFolder folder("checked", test::trustedTestParent());
    const fs::path base = folder.path();
    {
        // The check also covers the folders above the test's own. If one of those is open to
        // others, even a correct program is refused and the accepted rows could not pass, so the
        // test is skipped with the reason found.
        std::string whyNot;
        test::writeProgram(base / "probe", "#!/bin/sh\n");
        if (!CheckedExecutable::open(base / "probe", &whyNot))
            GTEST_SKIP() << "the build folder itself is not trusted: " << whyNot;
    }

    struct Case {
        const char* name;
        std::function<void(const fs::path& base)> prepare;
        const char* path;       // below base
        const char* refusal;    // nullptr: accepted; else part of the reason
    };
    // "a/../tool" would name the existing tool once simplified, yet it is refused for the ".."
    // itself.
    const Case cases[] = {
        {"an executable of ours", [](const fs::path& b) { test::writeProgram(b / "a/b/tool", "x"); }, "a/b/tool",
         nullptr},
        {"doubled separator", [](const fs::path& b) { test::writeProgram(b / "a/tool", "x"); },
         "a//tool", nullptr},
        {"not executable", [](const fs::path& b) { test::writeProgram(b / "tool", "x", 0644); }, "tool",
         "not executable"},
        {"file writable by the group", [](const fs::path& b) { test::writeProgram(b / "tool", "x", 0775); }, "tool",
         "writable by group or others"},
        {"file writable by anyone", [](const fs::path& b) { test::writeProgram(b / "tool", "x", 0757); }, "tool",
         "writable by group or others"},
        {"a folder above writable by anyone",
         [](const fs::path& b) {
             // The tool keeps good permissions; only its folder is opened up. Mode 01777 has the
             // sticky bit, as /tmp does, and that bit does not excuse the write access.
             test::writeProgram(b / "open/tool", "x");
             ::chmod((b / "open").c_str(), 01777);
         },
         "open/tool", "open is writable by group or others"},
        {"the file is a symbolic link",
         [](const fs::path& b) {
             // The target alone would be accepted, so the link is the only ground for refusal.
             test::writeProgram(b / "real", "x");
             fs::create_symlink(b / "real", b / "tool");
         },
         "tool", "symbolic link"},
        {"a folder above is a symbolic link",
         [](const fs::path& b) {
             test::writeProgram(b / "real/tool", "x");
             fs::create_directory_symlink(b / "real", b / "link");
         },
         "link/tool", "symbolic link"},
        {"a folder", [](const fs::path& b) { fs::create_directories(b / "dir"); }, "dir", "not a regular file"},
        {"a file where a folder should be", [](const fs::path& b) { test::writeProgram(b / "file", "x"); },
         "file/tool", "not a folder"},
        {"missing", [](const fs::path&) {}, "nothing", "No such file"},
        {"dot-dot", [](const fs::path& b) { test::writeProgram(b / "tool", "x"); }, "a/../tool", "\"..\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row keeps the many files called "tool" apart. It lies below `base`, which
        // the probe has already shown to be acceptable.
        const TempFolder inner("case", base);
        c.prepare(inner.path());
        std::string whyNot;
        const auto checked = CheckedExecutable::open(inner.path() / c.path, &whyNot);
        if (!c.refusal) {
            ASSERT_TRUE(checked) << whyNot;
            EXPECT_GE(checked->descriptor(), 0);
            // path() is the simplified form: "a//tool" is opened as given and reported as
            // "a/tool".
            EXPECT_EQ(checked->path(), (inner.path() / c.path).lexically_normal());
        } else {
            EXPECT_FALSE(checked);
            EXPECT_NE(whyNot.find(c.refusal), std::string::npos) << whyNot;
        }
    }
    std::string whyNot;
    EXPECT_FALSE(CheckedExecutable::open("relative/tool", &whyNot));
    EXPECT_NE(whyNot.find("not an absolute path"), std::string::npos) << whyNot;
}

TEST(CheckedExecutable, AnotherUsersFileOrFolderIsRefused)
{
    // Only root may give files away, so under an ordinary account this test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const TempFolder folder("checked", test::trustedTestParent());
    const fs::path base = folder.path();
    test::writeProgram(base / "theirs/tool", "x");
    test::writeProgram(base / "mine/theirs", "x");
    // The first chown changes the folder and leaves the tool in it ours; the second changes the
    // file and leaves its folder ours. Each path thus has exactly one component with a foreign
    // owner.
    ASSERT_EQ(::chown((base / "theirs").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chown((base / "mine/theirs").c_str(), 4321, 4321), 0);
    for (const char* path : {"theirs/tool", "mine/theirs"}) {
        std::string whyNot;
        EXPECT_FALSE(CheckedExecutable::open(base / path, &whyNot)) << path;
        EXPECT_NE(whyNot.find("belongs to another user"), std::string::npos) << whyNot;
    }
}

} // namespace
} // namespace ov
