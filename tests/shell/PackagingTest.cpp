// The built program under the meter-test packaging without a usable report
// path and in the headless permission mode: what it prints and how it ends,
// before any display or audio object exists. (The packagings that run are
// run on a display by scripts/check-bundles.)

#include "ProgramFiles.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(PackagingTest, AMeterTestWithoutAStringPathEndsAtOnceAndSilently)
{
    const fs::path root = test::trustedTestParent() / "packagings";
    fs::remove_all(root);
    struct Case {
        const char* name;
        const char* entries;
    };
    // Only a <string> is a path; the command line changes nothing.
    const std::vector<Case> cases{
        {"MeterNoKey", ""},
        {"MeterInteger", "<key>OrvaneMeterDemoOutput</key><integer>5</integer>"},
        {"MeterBoolean", "<key>OrvaneMeterDemoOutput</key><true/>"},
        {"MeterReal", "<key>OrvaneMeterDemoOutput</key><real>1.5</real>"},
    };
    for (const Case& c : cases) {
        const fs::path program = makeBundle(root, c.name, "com.orvane.meter-tests", c.entries);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--self-test"},
              std::vector<std::string>{"--permission-status", "--list-devices"}}) {
            const auto started = std::chrono::steady_clock::now();
            const ProgramRun run = test::runProgram(program, arguments);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
            EXPECT_EQ(run.status, 2) << c.name;
            EXPECT_EQ(run.output, "") << c.name;
            EXPECT_EQ(run.error, "") << c.name;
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
