/*
 * Checks the settings store, in a JSON file and in memory: typed values go in by key, and a read
 * gives nothing when the key is missing or the type does not fit. The fixture supplies a path in a
 * temporary folder, and tests often open a second FileUserDefaults on it to see what really
 * reached the disk. Setters save at once and return no result; lastWriteOK and lastError tell how
 * the save went. Much of the rest is about losing nothing: damaged files, unreadable entries, bad
 * text and folders that refuse writes.
 */
#include "UserDefaults.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace ov {
namespace {

namespace fs = std::filesystem;

class UserDefaultsFileTest : public testing::Test {
protected:
    void writeFile(const std::string& text)
    {
        fs::create_directories(file_.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // FileUserDefaults opens the file.
        std::ofstream(file_) << text;
    }
    std::string readFile() const
    {
        std::ifstream in(file_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder_{"orvane-defaults"};
    // Neither the file nor its "Orvane" folder exists at first, so the first save has to create
    // both. Must stay declared after folder_, whose path it uses.
    fs::path file_ = folder_.path() / "Orvane" / "defaults.json";
};

TEST_F(UserDefaultsFileTest, EveryTypeRoundTripsThroughTheFile)
{
    const Data bytes{0x00, 0x01, 0x02, 0xff, 0x80};
    // Keys need care as well as values: an empty key, a non-ASCII key, and quotes and a line break
    // that JSON has to escape.
    const StringMap names{{"usb-mic", "Desk"}, {"", "empty key"}, {"ü", "\"quoted\"\n"}};
    {
        FileUserDefaults defaults(file_);
        // A file that does not exist yet is a normal first start, not a load error.
        EXPECT_TRUE(defaults.loadError().empty());
        defaults.setBool("flag", true);
        defaults.setInteger("count", 1);
        // A JSON reader that passes integers through a double could not be trusted with all 64-bit
        // values; this and the type checks below guard the integer path.
        defaults.setInteger("big", std::numeric_limits<std::int64_t>::min());
        defaults.setDouble("unit", 1.0);
        defaults.setDouble("gain", 0.1);
        // JSON has no literal for infinity, so the store needs a form of its own for it.
        defaults.setDouble("floor", -std::numeric_limits<double>::infinity());
        defaults.setString("name", "Orvane Mic");
        defaults.setData("key", bytes);
        // Empty data has to come back as present and empty, which is different from a missing key.
        defaults.setData("none", {});
        defaults.setStringMap("names", names);
        defaults.setString("gone", "x");
        defaults.remove("gone");
        EXPECT_TRUE(defaults.lastWriteOK()) << defaults.lastError();
    }
    FileUserDefaults reread(file_);
    EXPECT_EQ(reread.boolean("flag"), true);
    // An integer stays an integer and a 1.0 stays a double.
    ASSERT_TRUE(reread.object("count"));
    // Reading through integer() or number() would hide a changed type, as both convert between the
    // two kinds, so the stored variant itself is examined.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(reread.object("count")->value));
    EXPECT_EQ(reread.integer("count"), 1);
    EXPECT_EQ(reread.integer("big"), std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(reread.object("unit"));
    EXPECT_TRUE(std::holds_alternative<double>(reread.object("unit")->value));
    EXPECT_EQ(reread.number("gain"), 0.1);
    EXPECT_EQ(reread.number("floor"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(reread.string("name"), "Orvane Mic");
    EXPECT_EQ(reread.data("key"), bytes);
    EXPECT_EQ(reread.data("none"), Data{});
    EXPECT_EQ(reread.stringMap("names"), names);
    EXPECT_FALSE(reread.contains("gone"));
}

TEST_F(UserDefaultsFileTest, FileIsPrivateAndLeavesNoTemporaryFiles)
{
    FileUserDefaults defaults(file_);
    defaults.setString("a", "b");
    struct stat info {};
    ASSERT_EQ(stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file_.parent_path())) ++entries;
    // A save that goes through a temporary file must not leave it behind; only the settings file
    // may remain.
    EXPECT_EQ(entries, 1);
}

// A file that does not load (cut short, of another version, not ours)
// starts empty and is never written over: the first write moves it aside
// whole, private, and says where it went.
TEST_F(UserDefaultsFileTest, AFileThatDidNotLoadIsKeptAsideBeforeTheFirstWrite)
{
    const std::string cases[] = {
        R"({"format":"orvane.defaults","version":1,"values":{"appearance":{"type":"str)", // truncated
        R"({"format":"orvane.defaults","version":2,"values":{"x":{"type":"bool","value":true}}})",
        "[1,2]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Each case starts without the file and the kept copy of the case before.
        fs::remove_all(file_.parent_path());
        writeFile(text);
        // Readable by others on purpose, so the 0600 found on the kept copy below must come from
        // the store.
        fs::permissions(file_, fs::perms(0644));
        FileUserDefaults defaults(file_);
        EXPECT_FALSE(defaults.loadError().empty());
        EXPECT_FALSE(defaults.contains("x"));
        // Opening is read-only: until something is set, the damaged file stays in place byte for
        // byte.
        EXPECT_EQ(readFile(), text) << "loading changes nothing";
        std::vector<FileUserDefaults::KeptFile> told;
        // Set before the first write, so told records the moment of the notice as well as its
        // content. Installing the handler reports nothing yet.
        defaults.setKeptHandler([&](const FileUserDefaults::KeptFile& kept) { told.push_back(kept); });
        EXPECT_TRUE(told.empty());

        defaults.setBool("x", false);
        // By the second write the file in place is the store's own, so nothing more may be moved
        // aside or reported.
        defaults.setBool("y", true);
        EXPECT_TRUE(defaults.lastWriteOK()) << defaults.lastError();
        ASSERT_EQ(told.size(), 1u) << "one notice, at the first write";
        const fs::path kept = told[0].file;
        EXPECT_EQ(kept.parent_path(), file_.parent_path());
        // rfind with position 0 tests for a prefix; the rest of the name is left open.
        EXPECT_EQ(kept.filename().string().rfind("defaults.json.unreadable-", 0), 0u) << kept;
        EXPECT_FALSE(told[0].reason.empty());
        std::ifstream in(kept);
        std::ostringstream keptText;
        keptText << in.rdbuf();
        EXPECT_EQ(keptText.str(), text) << "kept whole";
        struct stat info {};
        ASSERT_EQ(::stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(FileUserDefaults(file_).boolean("x"), false);
        ASSERT_TRUE(defaults.keptFile());
        EXPECT_EQ(defaults.keptFile()->file, kept);
    }
}

// A key this version cannot read stays in the file as it was until it is
// set or removed; it reads as absent meanwhile.
TEST_F(UserDefaultsFileTest, UnreadableEntriesReadAsAbsentAndSurviveSaves)
{
    // The file as a whole is valid, so it loads without error and only single entries are
    // unusable: a value that does not fit its type, an unknown type, or text that is not base64.
    writeFile(R"({"format":"orvane.defaults","version":1,"values":{
        "ok": {"type":"integer","value":7},
        "holdTriggers": {"type":"data","value":12},
        "wrongType": {"type":"integer","value":"7"},
        "unknown": {"type":"date","value":"2026"},
        "badData": {"type":"data","value":"@@@@"},
        "mixed": {"type":"map","value":{"a":"b","n":1}}}})");
    FileUserDefaults defaults(file_);
    EXPECT_TRUE(defaults.loadError().empty());
    EXPECT_EQ(defaults.integer("ok"), 7);
    for (const char* key : {"holdTriggers", "wrongType", "unknown", "badData"}) {
        EXPECT_FALSE(defaults.contains(key)) << key;
    }
    // A map with a non-text member counts as present, unlike the entries above, but stringMap
    // refuses it and mapHadNonText tells why. Handing out only the text members would hide that
    // something is missing.
    ASSERT_TRUE(defaults.contains("mixed"));
    EXPECT_FALSE(defaults.stringMap("mixed"));
    EXPECT_TRUE(defaults.object("mixed")->mapHadNonText);

    defaults.setInteger("ok", 8);
    defaults.remove("unknown");
    ASSERT_TRUE(defaults.lastWriteOK()) << defaults.lastError();
    const std::string text = readFile();
    // The input had no space after the colon and these patterns do, so they match only the file as
    // written anew by the save.
    for (const char* kept : {R"("value": 12)", R"("value": "7")", R"("value": "@@@@")", R"("n": 1)"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    }
    // The word occurred only as the type of the removed entry, so its absence shows that removing
    // also drops content the store could not read.
    EXPECT_EQ(text.find("date"), std::string::npos) << "a removed key goes";
    FileUserDefaults reread(file_);
    EXPECT_EQ(reread.integer("ok"), 8);
    EXPECT_FALSE(reread.contains("holdTriggers"));

    reread.setData("holdTriggers", Data{1, 2});
    EXPECT_EQ(FileUserDefaults(file_).data("holdTriggers"), (Data{1, 2})) << "a new value replaces it";
}

// Text from outside (a device name) may not be UTF-8; the write replaces the
// bad bytes instead of throwing, and the other values are saved.
TEST_F(UserDefaultsFileTest, TextThatIsNotUtf8IsSavedWithReplacements)
{
    FileUserDefaults defaults(file_);
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes one U+FFFD, the three bytes EF BF
    // BD expected below.
    defaults.setString("name", std::string("Mic \xff\xfe end"));
    defaults.setString("map", "x");
    defaults.setStringMap("names", {{"uid\xc3", "Desk \x80"}});
    EXPECT_TRUE(defaults.lastWriteOK()) << defaults.lastError();
    FileUserDefaults reread(file_);
    EXPECT_EQ(reread.string("name"), "Mic \xef\xbf\xbd\xef\xbf\xbd end");
    EXPECT_EQ(reread.string("map"), "x");
    ASSERT_TRUE(reread.stringMap("names"));
    // Taken from begin() because the key held a stray byte too and is no longer spelled as it was
    // when set.
    EXPECT_EQ(reread.stringMap("names")->begin()->second, "Desk \xef\xbf\xbd");
}

// Runs `check` as a user that may not write to folders it does not own (a
// root test run drops to "nobody" in a child process for it); `check`
// returns whether it passed.
bool asUnprivileged(const fs::path& folder, const std::function<bool()>& check)
{
    // An ordinary user loses write access to an own folder by mode bits alone. Root ignores those
    // bits, hence the child process below.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms(0500));
        const bool passed = check();
        fs::permissions(folder, fs::perms(0700));
        return passed;
    }
    const uid_t nobody = 65534;
    // The iteration covers what is inside the folder but not the folder itself, which stays
    // root's. The child can then read the files as their owner but cannot add, rename or delete
    // entries.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (::chown(entry.path().c_str(), nobody, nobody) != 0) {
            return false;
        }
    }
    fs::permissions(folder, fs::perms(0555)); // root's: nobody may read, not write
    // The child works on a copy of this process's memory, so nothing that check changes comes
    // back; only the exit status carries the result.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to go first, since after setuid the process may no longer change it. The
        // child leaves through _exit so that it neither runs the rest of the tests nor the
        // parent's cleanup.
        const bool dropped = ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gives the write permission back, so that the temporary folder can be cleared afterwards.
    fs::permissions(folder, fs::perms(0700));
    // A child killed by a signal also counts as failed, not only one that exits with 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a folder that cannot be written, a damaged file stays exactly where and
// as it is, every write reports its failure and the values stay in memory.
TEST_F(UserDefaultsFileTest, AReadOnlyFolderLosesNothing)
{
    const std::string damaged = R"({"format":"orvane.defaults","version":1,"val)";
    writeFile(damaged);
    fs::permissions(file_, fs::perms(0644));
    // The unprivileged user must be able to pass through the parent folder, or the file could not
    // even be reached and the test would prove nothing about damage.
    fs::permissions(folder_.path(), fs::perms(0755));
    const bool passed = asUnprivileged(file_.parent_path(), [&] {
        FileUserDefaults defaults(file_);
        defaults.setString("name", "kept");
        // Joined into one result because an EXPECT failing in a forked child would not reach the
        // parent. An empty keptFile matters here: no file may be reported as kept when the move
        // could not happen.
        return !defaults.loadError().empty() && !defaults.lastWriteOK() && defaults.string("name") == "kept" &&
               !defaults.keptFile();
    });
    EXPECT_TRUE(passed);
    EXPECT_EQ(readFile(), damaged);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file_.parent_path())) ++entries;
    EXPECT_EQ(entries, 1) << "no copy, no temporary file";
}

TEST_F(UserDefaultsFileTest, FailedWriteKeepsTheValueAndSaysWhy)
{
    // A plain file where the settings folder should be: no write can succeed,
    // not even as root.
    std::ofstream(file_.parent_path()) << "in the way";
    FileUserDefaults defaults(file_);
    defaults.setString("name", "kept");
    EXPECT_FALSE(defaults.lastWriteOK());
    // The message has to name the path that stands in the way, so a user can find it.
    EXPECT_NE(defaults.lastError().find(file_.parent_path().string()), std::string::npos) << defaults.lastError();
    EXPECT_EQ(defaults.string("name"), "kept");

    fs::remove(file_.parent_path());
    // Sets a different key on purpose. A save writes the whole set of values, so "name", whose own
    // write failed, reaches the disk now.
    defaults.setString("other", "x");
    EXPECT_TRUE(defaults.lastWriteOK()) << defaults.lastError();
    EXPECT_EQ(FileUserDefaults(file_).string("name"), "kept");
}

TEST(UserDefaultsTest, TypedReadsTellMissingFromWrongTypeAndCrossNumbers)
{
    MemoryUserDefaults defaults;
    defaults.setInteger("int", 3);
    defaults.setDouble("integral", 4.0);
    defaults.setDouble("fraction", 4.5);
    // A whole number, but above the largest 64-bit integer, about 9.22e18, so integer() must
    // refuse it instead of converting out of range.
    defaults.setDouble("huge", 1e19);
    defaults.setString("text", "3");
    // The second member is mapHadNonText, so this builds in memory what loading a mixed map from a
    // file gives.
    defaults.set("mixed", DefaultsValue{StringMap{{"a", "b"}}, true});

    EXPECT_EQ(defaults.number("int"), 3.0);
    EXPECT_EQ(defaults.integer("integral"), 4);
    EXPECT_FALSE(defaults.integer("fraction"));
    EXPECT_FALSE(defaults.integer("huge"));
    // Text is not parsed, even when it spells a number; only integers and whole doubles cross
    // over.
    EXPECT_FALSE(defaults.integer("text"));
    EXPECT_FALSE(defaults.boolean("int"));
    EXPECT_FALSE(defaults.string("missing"));
    EXPECT_TRUE(defaults.contains("text"));
    EXPECT_FALSE(defaults.stringMap("mixed"));
    defaults.remove("text");
    EXPECT_FALSE(defaults.contains("text"));
}

TEST(UserDefaultsTest, StandardPathIsInTheHomeConfigFolder)
{
    const fs::path path = FileUserDefaults::standardPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "defaults.json");
    EXPECT_EQ(path.parent_path().filename(), "Orvane");
    EXPECT_EQ(path.parent_path().parent_path().filename(), ".config");
}

} // namespace
} // namespace ov
