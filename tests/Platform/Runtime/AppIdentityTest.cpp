/*
 * Checks how a program learns its own identity from the property list of the bundle it runs in.
 * parsePlist turns XML into a typed dictionary or refuses the whole text, and the table covers it
 * without touching the disk. AppIdentity::forExecutable derives the bundle from the shape of the
 * executable's path and then reads Contents/Info.plist, so the later tests build such a tree in a
 * temporary folder. A bad or absent list leaves the identity usable, with an empty dictionary.
 */
#include "AppIdentity.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ov {
namespace {

namespace fs = std::filesystem;
using Info = PlistDictionary;

// Puts `body` inside the top-level dictionary of a complete document. Cases about the outer frame
// itself, such as a missing dict, write their XML in full.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "\n</dict>\n</plist>\n";
}

struct PlistCase {
    const char* name;
    std::string xml;
    // nullopt means the whole text is refused, while an empty Info means a valid dictionary with
    // no entries to keep.
    std::optional<Info> expected;
};

// GoogleTest finds this overload through the namespace of PlistCase and prints the case's name in
// its messages.
void PrintTo(const PlistCase& c, std::ostream* out) { *out << c.name; }

class PlistTest : public testing::TestWithParam<PlistCase> {};

TEST_P(PlistTest, ReadsTheTopLevelDictionary) { EXPECT_EQ(parsePlist(GetParam().xml), GetParam().expected); }

// Values keep the type of their element: " 042 " is trimmed and read as decimal 42, and a real of
// 2 stays the double 2.0. The numeric references &#65; and &#x42; give A and B, and &#xe9; becomes
// the two UTF-8 bytes C3 A9. Skipped containers, data and dates drop their key too, so an inner
// CFBundleIdentifier never reaches the result. &#xD800; is refused because a surrogate is no
// character by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, PlistTest,
    testing::Values(
        PlistCase{"scalars",
                  plist("<key>CFBundleIdentifier</key><string>com.orvane.prototype</string>"
                        "<key>On</key><true/><key>Off</key><false/>"
                        "<key>Count</key><integer> 042 </integer><key>Negative</key><integer>-7</integer>"
                        "<key>Ratio</key><real>0.5</real><key>Whole</key><real>2</real>"
                        "<key>Empty</key><string/><key>Blank</key><string></string>"),
                  Info{{"CFBundleIdentifier", std::string("com.orvane.prototype")},
                       {"On", true},
                       {"Off", false},
                       {"Count", std::int64_t{42}},
                       {"Negative", std::int64_t{-7}},
                       {"Ratio", 0.5},
                       {"Whole", 2.0},
                       {"Empty", std::string()},
                       {"Blank", std::string()}}},
        PlistCase{"entities",
                  plist("<key>A&amp;B</key><string>&lt;x&gt; &quot;q&quot; &apos;s&apos; &#65;&#x42;&#xe9;&#x1F3A4;"
                        "</string><key>Raw</key><string><![CDATA[<b>&amp;</b>]]></string>"),
                  Info{{"A&B", std::string("<x> \"q\" 's' AB\xc3\xa9\xf0\x9f\x8e\xa4")},
                       {"Raw", std::string("<b>&amp;</b>")}}},
        PlistCase{"nested containers are skipped",
                  plist("<key>Before</key><string>1</string>"
                        "<key>Nested</key><dict><key>CFBundleIdentifier</key><string>inner</string>"
                        "<key>Deeper</key><array><dict/><string>x</string><array></array></array></dict>"
                        "<key>List</key><array><string>a</string></array>"
                        "<key>Blob</key><data>AAEC</data><key>When</key><date>2026-01-01T00:00:00Z</date>"
                        "<!-- a comment --><key>After</key><string>2</string>"),
                  Info{{"Before", std::string("1")}, {"After", std::string("2")}}},
        PlistCase{"empty dict", "<plist version=\"1.0\"><dict/></plist>", Info{}},
        PlistCase{"bare dict", "<dict><key>K</key><string>V</string></dict>", Info{{"K", std::string("V")}}},
        PlistCase{"unknown entity", plist("<key>K</key><string>&nbsp;</string>"), std::nullopt},
        PlistCase{"bad reference", plist("<key>K</key><string>&#xD800;</string>"), std::nullopt},
        PlistCase{"unclosed string", plist("<key>K</key><string>V"), std::nullopt},
        PlistCase{"mismatched nesting", plist("<key>K</key><dict><array></dict></array>"), std::nullopt},
        PlistCase{"key without value", "<plist><dict><key>K</key></dict></plist>", std::nullopt},
        PlistCase{"value without key", plist("<string>V</string>"), std::nullopt},
        PlistCase{"bad integer", plist("<key>K</key><integer>12abc</integer>"), std::nullopt},
        PlistCase{"not a dict", "<plist><array/></plist>", std::nullopt},
        PlistCase{"not xml", "CFBundleIdentifier = x", std::nullopt},
        PlistCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<PlistCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "empty dict" becomes
        // "empty_dict". Names must still differ after the replacement.
        std::string name = info.param.name;
        for (char& c : name) {
            // isalnum is undefined for negative values, which a plain char can hold; hence the
            // cast.
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// A bundle laid out the way scripts/build-app lays out build/Orvane.app.
class AppBundleTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(executable_.parent_path());
        // An empty file without execute permission is enough, since the tests only pass its path
        // on and never run it.
        std::ofstream(executable_) << "";
    }
    void writeInfo(const std::string& text) { std::ofstream(bundle_ / "Contents" / "Info.plist") << text; }

    TempFolder folder_{"orvane-bundle"};
    // Members are initialised in the order declared, and each path is built from the one before,
    // so folder_ must stay first and executable_ last.
    const fs::path root_ = folder_.path();
    const fs::path bundle_ = root_ / "Orvane.app";
    const fs::path executable_ = bundle_ / "Contents" / "MacOS" / "Orvane";
};

TEST_F(AppBundleTest, ExecutableInsideABundleReadsItsInfoPlist)
{
    writeInfo(plist("<key>CFBundleIdentifier</key><string>com.orvane.prototype</string>"
                    "<key>CFBundleShortVersionString</key><string>0.1.0</string>"
                    "<key>CFBundleVersion</key><string>17</string>"
                    "<key>OrvaneMeterDemoOutput</key><integer>5</integer>"));
    const AppIdentity identity = AppIdentity::forExecutable(executable_);
    // The executable is Orvane.app/Contents/MacOS/Orvane, so the bundle lies three levels above
    // it.
    EXPECT_EQ(identity.bundlePath, bundle_);
    EXPECT_EQ(identity.executablePath, executable_);
    EXPECT_EQ(identity.bundleIdentifier(), "com.orvane.prototype");
    EXPECT_EQ(identity.shortVersion(), "0.1.0");
    EXPECT_EQ(identity.bundleVersion(), "17");
    EXPECT_FALSE(identity.value("OrvaneReleaseChannel"));
    // A number keeps its type: it is no string, whatever its digits say.
    EXPECT_FALSE(identity.value("OrvaneMeterDemoOutput"));
    EXPECT_EQ(identity.object("OrvaneMeterDemoOutput"), PlistValue(std::int64_t{5}));
}

TEST_F(AppBundleTest, MalformedOrMissingPlistGivesAnEmptyInfo)
{
    // SetUp writes no Info.plist, so this first lookup meets a missing file; the next one meets a
    // text cut off after its first key.
    EXPECT_TRUE(AppIdentity::forExecutable(executable_).info.empty());
    writeInfo("<plist><dict><key>CFBundleIdentifier</key>");
    const AppIdentity identity = AppIdentity::forExecutable(executable_);
    EXPECT_EQ(identity.bundlePath, bundle_);
    EXPECT_TRUE(identity.info.empty());
}

TEST_F(AppBundleTest, ExecutableOutsideABundleHasNoBundle)
{
    // Each path breaks the expected shape in one way: no bundle around it, Helpers in place of
    // MacOS, a top folder without ".app", and a bare name with no folders. None of these files
    // exists, and the path still comes back unchanged.
    for (const fs::path& path : {root_ / "bin" / "Orvane", bundle_ / "Contents" / "Helpers" / "Orvane",
                                 root_ / "Orvane" / "Contents" / "MacOS" / "Orvane", fs::path("Orvane")}) {
        const AppIdentity identity = AppIdentity::forExecutable(path);
        EXPECT_TRUE(identity.bundlePath.empty()) << path;
        EXPECT_EQ(identity.executablePath, path);
        EXPECT_TRUE(identity.info.empty());
    }
}

TEST(AppIdentityTest, MainIsTheRunningTestProgram)
{
    const AppIdentity& identity = AppIdentity::main();
    // The same address both times: main returns one shared object and does not build a new one per
    // call.
    EXPECT_EQ(&identity, &AppIdentity::main());
    EXPECT_TRUE(identity.executablePath.is_absolute());
    EXPECT_TRUE(identity.bundlePath.empty());
}

} // namespace
} // namespace ov
