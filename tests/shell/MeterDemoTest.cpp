// The meter test's run on a shortened schedule: its window, the report it
// writes (three phases in order, the profile keys and the process figures,
// sorted and pretty), and a report that cannot be written failing the run.

#include "LookApplication.h"
#include "MeterDemo.h"
#include "MeterMailbox.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <fstream>
#include <optional>
#include <sstream>

namespace ov {
namespace {

namespace fs = std::filesystem;

struct DemoRun {
    std::optional<int> status;
    std::vector<std::string> errors;
};

// Runs a test writing to `output` at 1/50 of the real schedule (about
// 0.6 s) until it ends the loop.
DemoRun runDemo(const fs::path& output, std::vector<std::string> arguments, const std::function<void(MeterDemo&)>& look = {})
{
    lookApplication();
    DemoRun run;
    MeterDemo::Environment environment;
    environment.arguments = std::move(arguments);
    environment.timeScale = 0.02;
    environment.printError = [&run](std::string_view line) { run.errors.emplace_back(line); };
    environment.exit = [&run](int status) { run.status = status; };
    MeterDemo demo(output, std::move(environment));
    demo.applicationDidFinishLaunching();
    if (look)
        look(demo);
    EXPECT_TRUE(QTest::qWaitFor([&run] { return run.status.has_value(); }, 10000));
    return run;
}

std::string read(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MeterDemoTest, TheWindowHoldsTheMeterAndItsThreeLabels)
{
    TempFolder folder("meter-demo");
    for (const bool compact : {false, true}) {
        std::vector<std::string> arguments{"Orvane"};
        if (compact)
            arguments.emplace_back("--compact-meter");
        runDemo(folder.path() / "report.json", arguments, [compact](MeterDemo& demo) {
            ASSERT_NE(demo.window(), nullptr);
            EXPECT_EQ(demo.window()->windowTitle(), QString::fromUtf8("Orvane Meter Test — synthetic, no audio"));
            ASSERT_NE(demo.meter(), nullptr);
            EXPECT_EQ(demo.meter()->isCompact(), compact);
            // From the bottom-left of the 660 x 260 content: tops 25, 68,
            // 119 (the meter) and 210.
            EXPECT_EQ(demo.meter()->geometry(), QRect(26, 119, 608, 76));
            EXPECT_EQ(demo.meter()->parentWidget()->size(), QSize(660, 260));
            std::map<int, QString> labels;
            for (const QLabel* label : demo.window()->findChildren<QLabel*>())
                if (label->parentWidget() == demo.meter()->parentWidget())
                    labels[label->geometry().top()] = label->text();
            EXPECT_EQ(labels[25], QString::fromUtf8("Fluid meters · synthetic signal only"));
            EXPECT_EQ(labels[68], QString::fromUtf8("No microphone access. Your running Orvane route is untouched."));
            EXPECT_EQ(labels[210],
                      QString::fromUtf8("30 ms RMS · \u2212" "60\u2026" "0 dBFS · thin marker holds sample peaks 250 ms"));
        });
    }
}

TEST(MeterDemoTest, TheReportOrAFailure)
{
    TempFolder folder("meter-demo");
    // A regular file where a folder of the path would have to be.
    std::ofstream(folder.path() / "file") << "x";
    struct Case {
        const char* name;
        fs::path output;
        int status;
    };
    const std::vector<Case> cases{
        {"nested folders made", folder.path() / "a/b/report.json", 0},
        {"replaces a file", folder.path() / "file", 0},
        {"unwritable", folder.path() / "file/report.json", 1},
    };
    for (const Case& c : cases) {
        const DemoRun run = runDemo(c.output, {"Orvane"});
        ASSERT_EQ(run.status, c.status) << c.name;
        if (c.status != 0) {
            ASSERT_EQ(run.errors.size(), 1u) << c.name;
            EXPECT_EQ(run.errors[0].rfind("FAIL ", 0), 0u) << run.errors[0];
            EXPECT_NE(run.errors[0].find(c.output.string()), std::string::npos) << run.errors[0];
            EXPECT_NE(run.errors[0].find("Not a directory"), std::string::npos) << run.errors[0];
            EXPECT_FALSE(fs::exists(c.output)) << c.name;
            continue;
        }
        EXPECT_TRUE(run.errors.empty()) << c.name;
        const std::string text = read(c.output);
        const nlohmann::json report = nlohmann::json::parse(text);
        // Pretty and sorted: the serialiser's own form with two spaces.
        EXPECT_EQ(text, report.dump(2) + "\n") << c.name;
        EXPECT_EQ(report["scope"], "Synthetic no-audio native meter test; not whole-app audio/latency evidence");
        ASSERT_EQ(report["phases"].size(), 3u) << c.name;
        const std::vector<std::string> names{"visible", "hidden", "visible-again"};
        const std::vector<double> seconds{12 * 0.02, 8 * 0.02, 8 * 0.02};
        for (std::size_t i = 0; i < 3; ++i) {
            const nlohmann::json& phase = report["phases"][i];
            EXPECT_EQ(phase["phase"], names[i]);
            EXPECT_NEAR(phase["seconds"].get<double>(), seconds[i], 0.1) << names[i];
            // 17 profile keys, the name, the length, the processor and the
            // memory.
            EXPECT_EQ(phase.size(), 21u) << phase.dump();
            EXPECT_GE(phase["percentOneCore"].get<double>(), 0.0);
            EXPECT_GT(phase["rssMiB"].get<double>(), 1.0);
        }
    }
}

} // namespace
} // namespace ov
