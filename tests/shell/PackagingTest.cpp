// The built program under the two test packagings and in the headless
// permission mode: what it prints and how it ends, before any display or
// audio object exists.

#include "ProgramFiles.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ov {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

// A bundle at `root`/<name>.app whose program is this build's Orvane (a
// hard link, so that the program finds the bundle from its own path) and
// whose Info.plist carries `identifier` and the extra `entries`.
fs::path makeBundle(const fs::path& root, const std::string& name, const std::string& identifier,
                    const std::string& entries)
{
    const fs::path contents = root / (name + ".app") / "Contents";
    fs::create_directories(contents / "MacOS");
    const fs::path program = contents / "MacOS" / "Orvane";
    std::error_code ec;
    fs::create_hard_link(test::orvaneProgram(), program, ec);
    if (ec)
        fs::copy_file(test::orvaneProgram(), program, ec);
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>\n"
        << entries << "</dict>\n</plist>\n";
    return program;
}

TEST(PackagingTest, TheTestPackagingsIgnoreTheCommandLine)
{
    const fs::path root = test::trustedTestParent() / "packagings";
    fs::remove_all(root);
    struct Case {
        const char* name;
        const char* identifier;
        const char* entries;
        int status;
        const char* error;
    };
    const std::vector<Case> cases{
        {"MeterNoKey", "com.orvane.meter-tests", "", 2, ""},
        {"MeterInteger", "com.orvane.meter-tests", "<key>OrvaneMeterDemoOutput</key><integer>5</integer>", 2, ""},
        {"MeterBoolean", "com.orvane.meter-tests", "<key>OrvaneMeterDemoOutput</key><true/>", 2, ""},
        {"MeterPath", "com.orvane.meter-tests", "<key>OrvaneMeterDemoOutput</key><string>/tmp/m.json</string>", 1,
         "Orvane: the meter test is not part of this build\n"},
        {"Preview", "com.orvane.ui-preview", "", 1, "Orvane: the layout preview is not part of this build\n"},
    };
    for (const Case& c : cases) {
        const fs::path program = makeBundle(root, c.name, c.identifier, c.entries);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--self-test"},
              std::vector<std::string>{"--permission-status", "--list-devices"}}) {
            const ProgramRun run = test::runProgram(program, arguments);
            EXPECT_EQ(run.status, c.status) << c.name;
            EXPECT_EQ(run.output, "") << c.name;
            EXPECT_EQ(run.error, c.error) << c.name;
        }
    }
    fs::remove_all(root);
}

TEST(PackagingTest, PermissionStatusPrintsOneLine)
{
    const ProgramRun run = test::runProgram(test::orvaneProgram(), {"--diagnostics", "--permission-status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Microphone authorization: 3 (0=not requested, 1=restricted, 2=denied, 3=authorized)\n");
    EXPECT_EQ(run.error, "");
}

} // namespace
} // namespace ov
