#include "UserDefaults.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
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
    fs::path file_ = folder_.path() / "Orvane" / "defaults.json";
};

TEST_F(UserDefaultsFileTest, EveryTypeRoundTripsThroughTheFile)
{
    const Data bytes{0x00, 0x01, 0x02, 0xff, 0x80};
    const StringMap names{{"usb-mic", "Desk"}, {"", "empty key"}, {"ü", "\"quoted\"\n"}};
    {
        FileUserDefaults defaults(file_);
        EXPECT_TRUE(defaults.loadError().empty());
        defaults.setBool("flag", true);
        defaults.setInteger("count", 1);
        defaults.setInteger("big", std::numeric_limits<std::int64_t>::min());
        defaults.setDouble("unit", 1.0);
        defaults.setDouble("gain", 0.1);
        defaults.setDouble("floor", -std::numeric_limits<double>::infinity());
        defaults.setString("name", "Orvane Mic");
        defaults.setData("key", bytes);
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
    EXPECT_EQ(entries, 1);
}

TEST_F(UserDefaultsFileTest, CorruptFileStartsEmptyAndIsKeptUntilTheFirstWrite)
{
    for (const std::string text : {"{not json", "[1,2]", R"({"format":"orvane.defaults","version":2,"values":{}})"}) {
        writeFile(text);
        FileUserDefaults defaults(file_);
        EXPECT_FALSE(defaults.loadError().empty()) << text;
        EXPECT_FALSE(defaults.contains("x"));
        EXPECT_EQ(readFile(), text);
        defaults.setBool("x", false);
        EXPECT_TRUE(defaults.lastWriteOK());
        EXPECT_TRUE(defaults.loadError().empty());
        EXPECT_EQ(FileUserDefaults(file_).boolean("x"), false) << text;
    }
}

TEST_F(UserDefaultsFileTest, MalformedEntriesAreSkippedAndMapsRememberNonTextValues)
{
    writeFile(R"({"format":"orvane.defaults","version":1,"values":{
        "ok": {"type":"integer","value":7},
        "wrongType": {"type":"integer","value":"7"},
        "unknown": {"type":"date","value":"2026"},
        "badData": {"type":"data","value":"@@@@"},
        "mixed": {"type":"map","value":{"a":"b","n":1}}}})");
    FileUserDefaults defaults(file_);
    EXPECT_EQ(defaults.integer("ok"), 7);
    EXPECT_FALSE(defaults.contains("wrongType"));
    EXPECT_FALSE(defaults.contains("unknown"));
    EXPECT_FALSE(defaults.contains("badData"));
    ASSERT_TRUE(defaults.contains("mixed"));
    EXPECT_FALSE(defaults.stringMap("mixed"));
    EXPECT_TRUE(defaults.object("mixed")->mapHadNonText);
}

TEST_F(UserDefaultsFileTest, FailedWriteKeepsTheValueAndSaysWhy)
{
    // A plain file where the settings folder should be: no write can succeed,
    // not even as root.
    std::ofstream(file_.parent_path()) << "in the way";
    FileUserDefaults defaults(file_);
    defaults.setString("name", "kept");
    EXPECT_FALSE(defaults.lastWriteOK());
    EXPECT_NE(defaults.lastError().find(file_.parent_path().string()), std::string::npos) << defaults.lastError();
    EXPECT_EQ(defaults.string("name"), "kept");

    fs::remove(file_.parent_path());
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
    defaults.setDouble("huge", 1e19);
    defaults.setString("text", "3");
    defaults.set("mixed", DefaultsValue{StringMap{{"a", "b"}}, true});

    EXPECT_EQ(defaults.number("int"), 3.0);
    EXPECT_EQ(defaults.integer("integral"), 4);
    EXPECT_FALSE(defaults.integer("fraction"));
    EXPECT_FALSE(defaults.integer("huge"));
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
