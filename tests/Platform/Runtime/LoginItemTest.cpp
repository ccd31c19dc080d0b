/*
 * Checks the autostart entry that starts a program at login: how its Exec argument is quoted, what
 * the file contains and how its status is read back. The fixture points an AutostartLoginItem at a
 * temporary folder, and its helpers read and write the entry directly, past the class. One test
 * follows an entry from registration to removal; the others put a text or a folder in its place
 * and look at the answer. Registering and unregistering return an empty optional on success and
 * the system's error text on failure.
 */
#include "LoginItem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace ov {
namespace {

namespace fs = std::filesystem;

struct ExecCase {
    const char* argument;
    const char* expected; // as written in the file
};

TEST(DesktopExecArgumentTest, QuotesByTheDesktopEntryRules)
{
    // Two layers of escaping add up. Quoting the argument puts one backslash before a quote,
    // dollar sign, backtick or backslash, and the file's string escaping then doubles that
    // backslash: a dollar sign ends up behind two, and a single backslash becomes four. A percent
    // sign is doubled instead, since it would otherwise start a field code.
    const std::vector<ExecCase> cases{
        {"/opt/Orvane.app/Contents/MacOS/Orvane", R"("/opt/Orvane.app/Contents/MacOS/Orvane")"},
        {"/home/a b/Orvane", R"("/home/a b/Orvane")"},
        {"/x/100%/y", R"("/x/100%%/y")"},
        {"/x/$HOME`id`", R"("/x/\\$HOME\\`id\\`")"},
        {"/x/\"q\"", R"("/x/\\"q\\"")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"", R"("")"},
    };
    for (const ExecCase& c : cases)
        EXPECT_EQ(desktopExecArgument(c.argument), c.expected) << c.argument;
}

class AutostartLoginItemTest : public ::testing::Test {
protected:
    std::string read() const
    {
        std::ifstream in(item.file());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& text) const
    {
        // An ofstream creates the file but not its folders, so without this the text would
        // silently go nowhere.
        fs::create_directories(item.file().parent_path());
        std::ofstream(item.file()) << text;
    }

    TempFolder folder{"orvane-autostart"};
    // Built from folder.path(), so it has to stay declared after folder. The space in the program
    // path makes the quoting matter in the written entry.
    AutostartLoginItem item{folder.path(), "com.orvane.prototype", "/opt/My Apps/Orvane.app/Contents/MacOS/Orvane",
                            "Orvane"};
};

TEST_F(AutostartLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    EXPECT_EQ(item.file(), folder.path() / "autostart" / "com.orvane.prototype.desktop");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item.unregisterItem(), std::nullopt) << "an absent entry is no failure";

    ASSERT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(read(), "[Desktop Entry]\nType=Application\nName=Orvane\n"
                      "Exec=\"/opt/My Apps/Orvane.app/Contents/MacOS/Orvane\"\nTerminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(item.file().parent_path()), fs::directory_iterator{}), 1);

    ASSERT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(fs::exists(item.file()));
}

TEST_F(AutostartLoginItemTest, HiddenEntriesAreNotEnabled)
{
    struct Case {
        const char* text;
        LoginItemStatus status;
    };
    // Hidden counts only inside the [Desktop Entry] group, with or without spaces around the
    // equals sign. The same line in another group or in a comment changes nothing, and even an
    // empty file reads as enabled.
    const std::vector<Case> cases{
        {"[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"[Other]\nHidden=true\n[Desktop Entry]\nExec=x\n", LoginItemStatus::enabled},
        {"# Hidden=true\n[Desktop Entry]\n", LoginItemStatus::enabled},
        {"", LoginItemStatus::enabled},
    };
    for (const Case& c : cases) {
        write(c.text);
        EXPECT_EQ(item.status(), c.status) << c.text;
    }
}

TEST_F(AutostartLoginItemTest, AFailedWriteGivesTheSystemsReason)
{
    // A folder where the entry belongs: the rename cannot replace it (this
    // fails for root too, unlike a folder without write permission).
    fs::create_directories(item.file());
    EXPECT_EQ(item.registerItem(), "Is a directory");
    // Something does exist at the entry's path here, so a bare existence check would give the
    // wrong status.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(std::distance(fs::directory_iterator(item.file().parent_path()), fs::directory_iterator{}), 1)
        << "the temporary file is removed";
    EXPECT_EQ(item.unregisterItem(), "Is a directory");
}

} // namespace
} // namespace ov
