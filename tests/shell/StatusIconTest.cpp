/*
 * Checks the status icon from its parts up to its snapshots on disk. The first tests feed small
 * images, tooltip inputs and argument lists to static functions and compare the results with
 * tables. The fixture tests then build a StatusItem on a service with a fake engine, send in
 * presentations or service changes, and read the outcome from its StatusButtonModel. Given a
 * snapshot folder in the arguments, the same item also writes a PNG and a JSON file for a state
 * that stays, after a delay, so those tests spin the Qt event loop until the files appear.
 */
#include "StatusButtonModel.h"
#include "StatusIconImages.h"
#include "StatusIconSnapshots.h"
#include "StatusItem.h"

#include "AudioServiceFixture.h"
#include "TempFolder.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ov {
namespace {

// --- the luminance template ----------------------------------------------

TEST(StatusIconTemplate, AlphaFollowsLuminanceOfTheUnpremultipliedColour)
{
    testApplication();
    struct Case {
        const char* name;
        QColor colour;
        int alpha;
    };
    // alpha = source alpha × clamp((L − 0.1) / 0.45, 0, 1),
    // L = 0.2126 R + 0.7152 G + 0.0722 B.
    const Case cases[] = {
        {"black", QColor(0, 0, 0), 0},
        {"white", QColor(255, 255, 255), 255},
        {"half-alpha white", QColor(255, 255, 255, 128), 128},
        {"red", QColor(255, 0, 0), 64},
        {"green", QColor(0, 255, 0), 255},
        {"blue", QColor(0, 0, 255), 0},
        {"grey 83", QColor(83, 83, 83), 128},
    };
    for (const Case& c : cases) {
        // ARGB32 stores the colour without multiplying it by alpha, so half-alpha white goes in as
        // full white and its luminance stays 1.
        QImage source(1, 1, QImage::Format_ARGB32);
        source.setPixelColor(0, 0, c.colour);
        const QImage result = StatusIconImages::luminanceTemplate(source);
        ASSERT_EQ(result.size(), QSize(1, 1)) << c.name;
        const QColor seen = result.pixelColor(0, 0);
        // One step of tolerance absorbs the rounding between the formula and 8-bit alpha.
        EXPECT_NEAR(seen.alpha(), c.alpha, 1) << c.name;
        // A fully transparent pixel shows no colour, so its RGB is left unchecked.
        if (seen.alpha() > 0) {
            EXPECT_EQ(seen.rgb() & 0xFFFFFF, 0u) << c.name << ": template pixels are black";
        }
    }
}

TEST(StatusIconTemplate, KeepsTheSizeAndFallsBackToTheSymbol)
{
    testApplication();
    QImage wide(44, 30, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    EXPECT_EQ(StatusIconImages::luminanceTemplate(wide).size(), QSize(44, 30));
    // A null image has no pixels to convert, yet the result must still be drawable.
    const QImage fallback = StatusIconImages::luminanceTemplate(QImage());
    EXPECT_FALSE(fallback.isNull());
    // Without a brand mark the inactive image is the template of the symbol.
    const StatusIconImages symbol(std::nullopt);
    EXPECT_FALSE(symbol.active().isNull());
    EXPECT_FALSE(symbol.inactive().isNull());
}

// --- tooltips and the folder switch ----------------------------------------

TEST(StatusIconText, Tooltips)
{
    struct Case {
        const char* status;
        const char* switching;
        bool bypass;
        bool live;
        const char* tooltip;
    };
    // The device part is kept even when empty, which leaves two spaces between the dots in the
    // fourth case. Bypassed comes before Listening live when both apply.
    const Case cases[] = {
        {"Stopped", "", false, false, "Orvane · Stopped · "},
        {"Processing", "Desk Mic", false, false, "Orvane · Processing · Desk Mic"},
        {"Processing", "Desk Mic", true, false, "Orvane · Processing · Desk Mic · Bypassed"},
        {"Processing", "", false, true, "Orvane · Processing ·  · Listening live"},
        {"Processing", "Desk Mic", true, true, "Orvane · Processing · Desk Mic · Bypassed · Listening live"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusItem::toolTip(c.status, c.switching, c.bypass, c.live).toStdString(), c.tooltip);
}

TEST(StatusIconText, SnapshotFolderNeedsAnArgumentAfterTheSwitch)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ(StatusIconSnapshots::folder(Args{"Orvane", "--status-icon-checks", "/tmp/x"}),
              std::filesystem::path("/tmp/x"));
    // With the switch given twice, the first folder wins.
    EXPECT_EQ(StatusIconSnapshots::folder(Args{"Orvane", "--status-icon-checks", "/a", "--status-icon-checks", "/b"}),
              std::filesystem::path("/a"));
    EXPECT_EQ(StatusIconSnapshots::folder(Args{"Orvane", "--status-icon-checks"}), std::nullopt);
    // The folder has to be an argument of its own; the form with an equals sign does not count as
    // the switch.
    EXPECT_EQ(StatusIconSnapshots::folder(Args{"Orvane", "--status-icon-checks=/tmp/x"}), std::nullopt);
    EXPECT_EQ(StatusIconSnapshots::baseName(StatusIconState::processing, false), "processing-normal");
    EXPECT_EQ(StatusIconSnapshots::baseName(StatusIconState::bypassed, true), "bypassed-highlighted");
}

// --- the status item on a service -----------------------------------------

class StatusItemTest : public testing::AudioServiceTest {
public:
    // Runs once before the first test of the suite, so the application is set up before a button
    // or image is made.
    static void SetUpTestSuite() { testApplication(); }

    // Builds the item under test, making a default service first if the test has not made one.
    // Calling make() after this would destroy the service the item was built on, so a test that
    // wants its own service makes it first.
    StatusItem& item(std::vector<std::string> arguments = {"Orvane"})
    {
        if (!service)
            make();
        StatusItem::Environment environment;
        environment.arguments = std::move(arguments);
        // Keeps the item off the desktop's tray; the tests read the button model instead.
        environment.trayAvailable = false;
        status = std::make_unique<StatusItem>(*service, std::nullopt, std::move(environment));
        return *status;
    }

    // An absent or half-written file makes parse throw, so callers first wait for the file to
    // exist.
    nlohmann::json readJson(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        return nlohmann::json::parse(in);
    }

    // Declared in the derived class, so it is destroyed before the service in the base class that
    // it was built on.
    std::unique_ptr<StatusItem> status;
};

TEST_F(StatusItemTest, EveryPresentationShowsItsIconAndRepeatsAreDropped)
{
    StatusItem& shown = item();
    StatusButtonModel& button = shown.button();
    struct Step {
        ProcessingPresentation presentation;
        const char* value;
        bool disabled;
        bool applied;
    };
    // From the inactive start: every presentation but processing and
    // bypassed looks inactive; a step that maps to the icon already shown
    // changes nothing (activating → standby).
    const Step steps[] = {
        {ProcessingPresentation::activating, "Inactive", true, false},
        {ProcessingPresentation::standby, "Inactive", true, false},
        {ProcessingPresentation::processing, "Processing", false, true},
        {ProcessingPresentation::releaseTail, "Inactive", true, true},
        {ProcessingPresentation::unavailable, "Inactive", true, false},
        {ProcessingPresentation::bypassed, "Bypassed", true, true},
        {ProcessingPresentation::setup, "Inactive", true, true},
        {ProcessingPresentation::inactive, "Inactive", true, false},
    };
    for (const Step& step : steps) {
        // The generation is compared around the call, so a redundant image set is caught even when
        // the picture would look the same.
        const std::uint64_t before = button.imageGeneration();
        shown.presentationChanged(step.presentation);
        EXPECT_EQ(button.accessibleValue().toStdString(), step.value) << name(step.presentation);
        EXPECT_EQ(button.appearsDisabled(), step.disabled) << name(step.presentation);
        EXPECT_EQ(button.imageGeneration() != before, step.applied) << name(step.presentation);
        // Processing is the one state shown as a full image; the others are templates.
        EXPECT_EQ(button.isTemplate(), step.presentation != ProcessingPresentation::processing)
            << name(step.presentation);
        EXPECT_FALSE(button.contentTint().has_value());
        EXPECT_EQ(button.accessibleName(), "Orvane menu-bar controls");
    }
}

TEST_F(StatusItemTest, TooltipFollowsTheServiceFromTheStart)
{
    make();
    StatusItem& shown = item();
    // Read before any change is sent, so the constructor itself must have filled in the tooltip.
    EXPECT_EQ(shown.button().toolTip().toStdString(),
              "Orvane · " + service->status() + " · " + service->switchingStatus());
    // The manual main queue is not run before the next check, so the tooltip has to change within
    // this call.
    service->setBypass(true);
    EXPECT_TRUE(shown.button().toolTip().endsWith(" · Bypassed"));
}

TEST_F(StatusItemTest, SnapshotsWithoutATray)
{
    TempFolder temp("status-icon-checks");
    // The test creates neither of these two levels, so the snapshot writer must make the parent
    // folders too.
    const std::filesystem::path folder = temp.path() / "deep" / "checks";
    make();
    item({"Orvane", "--status-icon-checks", folder.string()});
    // The JSON file is the signal to go on; the PNG is read straight after, so it has to be there
    // by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(folder / "inactive-normal.json"); }, 2000));
    const QImage png(QString::fromStdString((folder / "inactive-normal.png").string()));
    // The icon is 22 points square and saved in device pixels: 44 × 44 at a ratio of 2.
    EXPECT_EQ(png.size(), QSize(22, 22) * qApp->devicePixelRatio());
    const nlohmann::json inactive = readJson(folder / "inactive-normal.json");
    std::vector<std::string> keys;
    // nlohmann::json iterates object keys in sorted order, hence the alphabetical list below.
    for (const auto& [key, value] : inactive.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"appearsDisabled", "customTint", "effectiveAppearance", "enabled",
                                              "explicitAppearance", "pid", "scope", "state", "template",
                                              "windowAppearance"}));
    EXPECT_EQ(inactive["appearsDisabled"], true);
    EXPECT_EQ(inactive["template"], true);
    EXPECT_EQ(inactive["pid"], ::getpid());
    EXPECT_EQ(inactive["state"], "inactive");
    EXPECT_EQ(inactive["windowAppearance"], "none");
    EXPECT_EQ(inactive["explicitAppearance"], "none");
    EXPECT_EQ(inactive["scope"], "Actual app NSStatusBarButton cacheDisplay; excludes desktop wallpaper and other apps");

    // A state replaced within 0.2 s leaves no snapshot; the one that stays does.
    status->presentationChanged(ProcessingPresentation::bypassed);
    // 50 ms is well inside the 0.2 s delay, so the bypassed snapshot is still pending when
    // processing replaces it.
    QTest::qWait(50);
    status->presentationChanged(ProcessingPresentation::processing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(folder / "processing-normal.json"); }, 2000));
    // Leaves time for a late bypassed snapshot to turn up; without the wait its absence would
    // prove less.
    QTest::qWait(300);
    EXPECT_FALSE(std::filesystem::exists(folder / "bypassed-normal.json"));
    const nlohmann::json processing = readJson(folder / "processing-normal.json");
    EXPECT_EQ(processing["appearsDisabled"], false);
    EXPECT_EQ(processing["template"], false);
}

TEST_F(StatusItemTest, SnapshotFailureGoesToTheLogOnly)
{
    TempFolder temp("status-icon-failure");
    const std::filesystem::path blocker = temp.path() / "file";
    // The temporary stream closes at the end of the statement, so a regular file now stands where
    // a parent folder would be needed and creating "checks" below it must fail.
    std::ofstream(blocker) << "not a folder";
    StatusButtonModel button;
    const StatusIconImages images(std::nullopt);
    // Declared before the snapshots object, whose log callback refers to it.
    std::vector<std::string> log;
    StatusIconSnapshots snapshots(blocker / "checks", [&log](const std::string& line) { log.push_back(line); },
                                  [] { return 1.0; });
    images.apply(StatusIconState::inactive, button);
    snapshots.schedule(button, StatusIconState::inactive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, 2000));
    EXPECT_EQ(log.size(), 1u);
    // rfind with position 0 is a prefix test; the text after the prefix is left open.
    EXPECT_EQ(log.front().rfind("Orvane icon-only verification snapshot unavailable: ", 0), 0u) << log.front();
}

} // namespace
} // namespace ov
