/*
 * Tests the meter view at two levels: its static functions for bar rectangles, readout texts and
 * frame rates against tables, then live views in a real window. In the live tests packets go into
 * a mailbox that the view shares, and the view's clock runs while that mailbox is armed and the
 * view can be seen. A feed must offer packets with the session number the mailbox was armed with.
 * Results are read from the clock, the readouts, the profile counters or grabbed pixels.
 * Appearance and the motion mode outlive a test, so tests that change them put them back.
 */
#include "MeterPairView.h"

#include "Appearance.h"
#include "Clocks.h"
#include "MeterDisplayOptions.h"
#include "MeterMailbox.h"
#include "MeterMotionMode.h"

#include <gtest/gtest.h>

#include "LookApplication.h"

#include <QDir>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace ov {
namespace {

// --- geometry, readouts and rates ---------------------------------------

struct TrackCase {
    bool compact;
    double width;
    double height;
    int index;
    QRectF expected;
};

// The regular layout changes at a height of 115: at 114.9 the bars are still 13 tall, at 115 they
// are 15. The compact bar starts at x 98, and a width of 300 leaves it 125. At a width of 100 no
// room is left, so the bar is held at 1, as it is for a regular width of 0.
TEST(MeterPairViewGeometry, BarRectanglesFollowTheLayoutAndHeight)
{
    const TrackCase cases[] = {
        {false, 608, 106, 0, {0, 21, 608, 13}},  {false, 608, 106, 1, {0, 70, 608, 13}},
        {false, 608, 114.9, 1, {0, 70, 608, 13}}, {false, 608, 115, 0, {0, 25, 608, 15}},
        {false, 608, 126, 1, {0, 82, 608, 15}},  {true, 300, 52, 0, {98, 5, 125, 7}},
        {true, 300, 52, 1, {98, 30, 125, 7}},    {true, 100, 52, 0, {98, 5, 1, 7}},
        {false, 0, 126, 0, {0, 25, 1, 15}},
    };
    for (const TrackCase& c : cases) {
        EXPECT_EQ(MeterPairView::track(c.compact, {c.width, c.height}, c.index), c.expected)
            << "compact " << c.compact << " " << c.width << "x" << c.height << " meter " << c.index;
    }
}

struct ReadoutCase {
    bool armed;
    bool fresh;
    double level;
    const char* text;
};

TEST(MeterPairViewGeometry, ReadoutTexts)
{
    const ReadoutCase cases[] = {
        {false, true, -12.4, "Inactive"},   {false, false, -12.4, "Inactive"}, {true, false, -12.4, "Waiting"},
        {true, true, -12.4, "-12 dBFS"},    {true, true, -12.6, "-13 dBFS"},   {true, true, -59.4, "-59 dBFS"},
        {true, true, -59.5, "Quiet"},       {true, true, -60, "Quiet"},        {true, true, 0, "0 dBFS"},
        {true, true, std::nan(""), "Quiet"},
    };
    for (const ReadoutCase& c : cases) {
        EXPECT_EQ(MeterPairView::readoutText(c.armed, c.fresh, c.level).toStdString(), c.text)
            << "armed " << c.armed << " fresh " << c.fresh << " level " << c.level;
    }
}

// A rate is capped at 60, or at 30 when slow, but never raised to the cap: 24 stays 24. Zero and
// negative rates count as 60 before the cap, so a slow view gets 30. A rate of 0.5 is lifted to 1.
TEST(MeterPairViewGeometry, FrameRateIsCappedAndAnUnknownScreenCountsAsSixty)
{
    struct Case {
        double screen;
        bool slow;
        float rate;
    };
    const Case cases[] = {{120, false, 60}, {120, true, 30}, {59.5, false, 59.5}, {24, true, 24},
                          {0, false, 60},   {0, true, 30},   {-1, false, 60},     {0.5, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MeterPairView::frameRate(c.screen, c.slow), c.rate) << c.screen << " Hz, slow " << c.slow;
}

// --- live views -----------------------------------------------------------

// Offers a packet every 10 ms, as the engine does, with levels from `level`
// (seconds since the feed started → dB).
class PacketFeed {
public:
    // The first packet goes out from the constructor, so data is there before the event loop has
    // run once. Later ones come only while the test waits, because the timer needs that loop.
    PacketFeed(MeterMailbox& mailbox, int session, std::function<double(double)> level)
        : mailbox_(mailbox), session_(session), level_(std::move(level)), start_(uptimeSeconds())
    {
        // The lambda holds a pointer to this feed; the timer member cannot be copied, which keeps
        // the feed from being copied away from it.
        QObject::connect(&timer_, &QTimer::timeout, [this] { offer(); });
        timer_.start(10);
        offer();
    }

    void offer()
    {
        MeterPacket packet;
        packet.session = session_;
        // Counted up before use, so the first packet has sequence 1.
        packet.sequence = ++sequence_;
        // Taken from the same clock as start_, so the difference below is the age of the feed in
        // seconds.
        packet.time = uptimeSeconds();
        const double db = level_(packet.time - start_);
        packet.inputDB = packet.outputDB = db;
        // The peak sits 6 dB above the level but stops at full scale: -12.4 gives -6.4, and -3
        // gives 0.
        packet.inputPeakDB = packet.outputPeakDB = std::min(db + 6, 0.0);
        // Both motion modes get the same signal, so a test can switch modes without changing the
        // feed.
        packet.legacyInputDB = packet.legacyOutputDB = db;
        packet.legacyTime = packet.time;
        packet.legacySequence = packet.sequence;
        mailbox_.offer(packet);
    }

private:
    // Only a reference, so the feed must end before its mailbox. The tests declare it inside the
    // loop body, and it is gone before SetUp replaces the mailbox.
    MeterMailbox& mailbox_;
    int session_;
    std::function<double(double)> level_;
    double start_;
    std::uint64_t sequence_ = 0;
    // Declared last and so destroyed first; no timeout can reach members that are already gone.
    QTimer timer_;
};

// Swings between -55 and -5 dB about every 0.7 seconds, so the bars hardly ever rest.
double swinging(double seconds)
{
    return -30 + 25 * std::sin(seconds * 9);
}

class MeterPairViewLive : public testing::Test {
public:
    static void SetUpTestSuite() { lookApplication(); }

    // Tests with a table call this again for each case. Replacing window_ deletes the old window
    // with its stack and view, so view_ is stale until makeView runs. display_ is not renewed and
    // keeps its settings from case to case.
    void SetUp() override
    {
        mailbox_ = std::make_shared<MeterMailbox>();
        window_ = std::make_unique<QWidget>();
        window_->resize(640, 160);
        // The view lives on a page, so a test can hide it while its window stays visible.
        stack_ = new QStackedWidget(window_.get());
        auto* layout = new QVBoxLayout(window_.get());
        layout->addWidget(stack_);
    }

    // Call it after SetUp and before showWindow. The default height of 126 gives the regular
    // layout and 106 the dense one.
    MeterPairView& makeView(bool compact = false, int height = 126)
    {
        MeterPairView::Options options;
        options.compact = compact;
        options.display = &display_;
        // The tests rely on the profile counters, callbacks() among them.
        options.profile = true;
        view_ = new MeterPairView(mailbox_, options);
        view_->setFixedSize(608, height);
        // The stack takes ownership, and its first page becomes the current one.
        stack_->addWidget(view_);
        return *view_;
    }

    // A failed ASSERT in here leaves only this helper, not the test that called it.
    void showWindow()
    {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Frames counted since the profile last started again, so a reset or a change of motion mode
    // brings it back to 0.
    std::int64_t callbacks() const { return view_->profileResult()["callbacks"].get<std::int64_t>(); }

    std::shared_ptr<MeterMailbox> mailbox_;
    // Declared before window_ so that it is destroyed after it: the view holds a pointer to these
    // options.
    FakeMeterDisplayOptions display_;
    std::unique_ptr<QWidget> window_;
    // Neither this nor view_ owns anything; both objects belong to the window.
    QStackedWidget* stack_ = nullptr;
    MeterPairView* view_ = nullptr;
};

TEST_F(MeterPairViewLive, RunsWhileArmedAndShownThenFallsStillWithInactiveReadouts)
{
    MeterPairView& view = makeView();
    showWindow();
    EXPECT_FALSE(view.clockRunning());
    EXPECT_EQ(view.readout(0), "Inactive");

    mailbox_->arm(3);
    PacketFeed feed(*mailbox_, 3, [](double) { return -12.4; });
    // No event has been processed since arm, so the clock must start within the calls themselves.
    EXPECT_TRUE(view.clockRunning());
    EXPECT_GE(view.requestedFPS(), 1);
    EXPECT_LE(view.requestedFPS(), 60);
    QTest::qWait(400);
    EXPECT_EQ(view.readout(0), "-12 dBFS");
    EXPECT_EQ(view.readout(1), "-12 dBFS");
    EXPECT_GT(callbacks(), 5);

    // The checks follow without a wait: stopping the clock and resetting both readouts must happen
    // within deactivate, although the feed still exists.
    mailbox_->deactivate();
    EXPECT_FALSE(view.clockRunning());
    EXPECT_EQ(view.requestedFPS(), 0);
    EXPECT_EQ(view.readout(0), "Inactive");
    EXPECT_EQ(view.readout(1), "Inactive");
}

// The clock runs even without a single packet, and the readout tells a missing signal from an
// unarmed meter.
TEST_F(MeterPairViewLive, ArmedWithoutFreshPacketsWaits)
{
    MeterPairView& view = makeView();
    showWindow();
    mailbox_->arm(1);
    QTest::qWait(300);
    EXPECT_TRUE(view.clockRunning());
    EXPECT_EQ(view.readout(0), "Waiting");
}

TEST_F(MeterPairViewLive, CompactViewsReducedMotionAndPowerSavingRunAtThirty)
{
    struct Case {
        const char* name;
        bool compact;
        bool reduceMotion;
        bool powerSaver;
        bool slow;
    };
    const Case cases[] = {{"regular", false, false, false, false},
                          {"compact", true, false, false, true},
                          {"reduce motion", false, true, false, true},
                          {"power saver", false, false, true, true}};
    for (const Case& c : cases) {
        SetUp();
        // Set before the view exists, so this part tests the rate a view starts with; the change
        // further down tests a running one.
        display_.setAccessibility(c.reduceMotion, false, false);
        display_.setPowerSaver(c.powerSaver);
        MeterPairView& view = makeView(c.compact, c.compact ? 52 : 126);
        showWindow();
        mailbox_->arm(2);
        // The refresh rate depends on the platform, so the expected value is worked out from the
        // real screen. The min below covers screens slower than 30.
        const float screenRate = MeterPairView::frameRate(window_->screen()->refreshRate(), false);
        EXPECT_EQ(view.requestedFPS(), c.slow ? std::min(screenRate, 30.0f) : screenRate) << c.name;
        // The rate follows a change of the power profile at once.
        display_.setPowerSaver(!c.powerSaver);
        // With the saver flipped, "regular" drops to the slow rate and "power saver" returns to
        // the full one. The compact and reduced motion cases stay slow for their own reason.
        const bool slowAfter = c.compact || c.reduceMotion || !c.powerSaver;
        EXPECT_EQ(view.requestedFPS(), slowAfter ? std::min(screenRate, 30.0f) : screenRate) << c.name;
        display_.setAccessibility(false, false, false);
        display_.setPowerSaver(false);
        mailbox_->deactivate();
    }
}

TEST_F(MeterPairViewLive, NoFrameWhileTheViewCannotBeSeenOrTheMailboxIsUnarmed)
{
    struct Case {
        const char* name;
        std::function<void(MeterPairViewLive&)> conceal;
        std::function<void(MeterPairViewLive&)> reveal;
    };
    // Each pair hides the view or stops its data, then undoes it. The last one leaves the window
    // alone and arms again with 7, the session the feed still uses.
    const Case cases[] = {
        {"window hidden", [](MeterPairViewLive& t) { t.window_->hide(); },
         [](MeterPairViewLive& t) { t.window_->show(); }},
        {"window minimised", [](MeterPairViewLive& t) { t.window_->showMinimized(); },
         [](MeterPairViewLive& t) { t.window_->showNormal(); }},
        {"hidden page", [](MeterPairViewLive& t) { t.stack_->setCurrentIndex(1); },
         [](MeterPairViewLive& t) { t.stack_->setCurrentIndex(0); }},
        {"mailbox unarmed", [](MeterPairViewLive& t) { t.mailbox_->deactivate(); },
         [](MeterPairViewLive& t) { t.mailbox_->arm(7); }},
    };
    for (const Case& c : cases) {
        SetUp();
        MeterPairView& view = makeView();
        // An empty second page for the hidden page case to switch to.
        stack_->addWidget(new QWidget);
        showWindow();
        mailbox_->arm(7);
        PacketFeed feed(*mailbox_, 7, swinging);
        QTest::qWait(100);
        ASSERT_TRUE(view.clockRunning()) << c.name;
        const float rate = view.requestedFPS();

        c.conceal(*this);
        // Gives the hide events and a frame already on its way time to pass before the counters
        // are cleared.
        QTest::qWait(50);
        view.resetProfile();
        // The feed goes on offering about 200 packets in these two seconds, and not one of them
        // may cause a frame.
        QTest::qWait(2000);
        EXPECT_FALSE(view.clockRunning()) << c.name;
        EXPECT_EQ(callbacks(), 0) << c.name;
        EXPECT_EQ(view.profileResult()["requestedFPS"], 0) << c.name;

        c.reveal(*this);
        // Window changes arrive as events, so the restart is waited for instead of being expected
        // at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.clockRunning(); }, 2000)) << c.name;
        EXPECT_EQ(view.requestedFPS(), rate) << c.name;
        window_.reset();
    }
}

TEST_F(MeterPairViewLive, TrailsOnlyWithFullMotion)
{
    struct Case {
        const char* name;
        bool reduceMotion;
        bool reduceTransparency;
        bool legacy;
        bool trails;
    };
    const Case cases[] = {{"full motion", false, false, false, true},
                          {"reduce motion", true, false, false, false},
                          {"reduce transparency", false, true, false, false},
                          {"legacy motion", false, false, true, false}};
    for (const Case& c : cases) {
        SetUp();
        display_.setAccessibility(c.reduceMotion, c.reduceTransparency, false);
        // The mode can only be flipped, so it is compared first; a blind toggle would depend on
        // the case before.
        if (MeterMotionMode::legacy() != c.legacy)
            MeterMotionMode::toggle();
        MeterPairView& view = makeView();
        showWindow();
        mailbox_->arm(4);
        // Jumps of 40 dB every 50 ms keep the edge moving.
        PacketFeed feed(*mailbox_, 4, [](double s) { return std::fmod(s, 0.1) < 0.05 ? -50.0 : -10.0; });
        bool sawTrail = false;
        // Once seen, sawTrail stays true and ends the wait early. Cases without trails run the
        // full 600 ms, about a dozen jumps. The result of the wait is ignored because sawTrail
        // holds the answer.
        [[maybe_unused]] const bool seen =
            QTest::qWaitFor([&] { return sawTrail = sawTrail || view.trailVisible(); }, 600);
        EXPECT_EQ(sawTrail, c.trails) << c.name;
        mailbox_->deactivate();
        EXPECT_FALSE(view.trailVisible()) << c.name;
    }
    // The last case leaves the legacy mode on, and it would carry over into later tests.
    if (MeterMotionMode::legacy())
        MeterMotionMode::toggle();
    display_.setAccessibility(false, false, false);
}

TEST_F(MeterPairViewLive, TogglingTheMotionModeRestartsTheProfile)
{
    MeterPairView& view = makeView();
    showWindow();
    mailbox_->arm(5);
    PacketFeed feed(*mailbox_, 5, swinging);
    QTest::qWait(200);
    ASSERT_GT(callbacks(), 0);
    MeterMotionMode::toggle();
    // No event runs between the toggle and this check, so 0 proves a restart and not merely a
    // short pause.
    EXPECT_EQ(callbacks(), 0);
    EXPECT_EQ(view.profileResult()["legacyMotion"], true);
    EXPECT_TRUE(view.clockRunning());
    // Also puts the mode back for the tests that follow.
    MeterMotionMode::toggle();
    EXPECT_EQ(view.profileResult()["legacyMotion"], false);
}

TEST_F(MeterPairViewLive, ProfileHasItsSeventeenKeys)
{
    MeterPairView& view = makeView();
    showWindow();
    mailbox_->arm(6);
    PacketFeed feed(*mailbox_, 6, swinging);
    QTest::qWait(300);
    const nlohmann::json profile = view.profileResult();
    // The JSON library keeps object keys sorted by default, so the expected list is alphabetical
    // and does not follow the order of insertion.
    std::vector<std::string> keys;
    for (const auto& [key, value] : profile.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"callbackP95MS", "callbacks", "heldSourceFrames", "intervalMaxMS",
                                              "intervalP50MS", "intervalP95MS", "intervalsOverBudget",
                                              "layerCommits", "legacyMotion", "maxPresentedStepPixels",
                                              "modelMovingFrames", "newSourceFrames", "presentationMovingFrames",
                                              "renderP95MS", "requestedFPS", "sourceAgeP95MS",
                                              "unexpectedPresentationHolds"}));
    EXPECT_GT(profile["newSourceFrames"].get<int>(), 0);
    EXPECT_GT(profile["modelMovingFrames"].get<int>(), 0);
    // Widgets show what they are told at once: the on-screen bar never lags.
    EXPECT_EQ(profile["unexpectedPresentationHolds"], 0);
    EXPECT_EQ(profile["presentationMovingFrames"], profile["modelMovingFrames"]);
    // With a packet every 10 ms, 100 ms leaves ample room for a slow machine.
    EXPECT_LT(profile["sourceAgeP95MS"].get<double>(), 100);
}

// The peak marker's ink, read from the drawn pixels: orange at -0.2 dB and
// above, the plain ink below, in both schemes.
TEST_F(MeterPairViewLive, PeakMarkerTurnsOrangeNearFullScale)
{
    struct Case {
        double peak;
        bool dark;
        QColor ink;
    };
    // The limit itself belongs to orange: -0.2 is orange in both schemes, while -0.21 is already
    // plain black or white.
    const Case cases[] = {{-0.2, false, QColor(0xBD, 0x47, 0x05)},
                          {-0.2, true, QColor(0xFF, 0xA6, 0x2E)},
                          {0, true, QColor(0xFF, 0xA6, 0x2E)},
                          {-0.21, false, Qt::black},
                          {-0.21, true, Qt::white}};
    for (const Case& c : cases) {
        SetUp();
        Appearance::apply(c.dark ? ColorScheme::dark : ColorScheme::light);
        MeterPairView& view = makeView();
        showWindow();
        mailbox_->arm(8);
        MeterPacket packet;
        packet.session = 8;
        // A single packet instead of a feed, so nothing later can move the marker before the grab.
        packet.sequence = 1;
        packet.time = uptimeSeconds();
        packet.inputDB = packet.outputDB = -30;
        packet.inputPeakDB = packet.outputPeakDB = c.peak;
        mailbox_->offer(packet);
        QTest::qWait(100);
        const QImage image = view.grab().toImage();
        const QRectF bar = MeterPairView::track(false, view.size(), 0);
        // The bar spans 60 dB, and the marker's start is kept 2 pixels from the end. For 0 dB on a
        // width of 608 that is min(608, 606) + 1 = 607; for -0.2 it is about 606.97, so pixel 606
        // is read.
        const double x = std::min(bar.width() * (c.peak + 60) / 60, bar.width() - 2) + 1;
        const QColor seen = image.pixelColor(QPoint(static_cast<int>(x), static_cast<int>(bar.center().y())));
        EXPECT_NEAR(seen.red(), c.ink.red(), 3) << c.peak << " dark " << c.dark;
        EXPECT_NEAR(seen.green(), c.ink.green(), 3) << c.peak << " dark " << c.dark;
        EXPECT_NEAR(seen.blue(), c.ink.blue(), 3) << c.peak << " dark " << c.dark;
        mailbox_->deactivate();
    }
    Appearance::apply(ColorScheme::light);
}

// Screenshots of the three heights in both schemes, for a look by eye.
TEST_F(MeterPairViewLive, Screenshots)
{
    const QString folder = QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        bool compact;
        int height;
    };
    const Case cases[] = {{"regular", false, 126}, {"dense", false, 106}, {"compact", true, 52}};
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            SetUp();
            Appearance::apply(dark ? ColorScheme::dark : ColorScheme::light);
            // Fills the window with the scheme's background, so the meters are not grabbed on an
            // unpainted one.
            window_->setAutoFillBackground(true);
            makeView(c.compact, c.height);
            showWindow();
            mailbox_->arm(9);
            PacketFeed feed(*mailbox_, 9, [](double) { return -14.0; });
            // Time for the bars to reach the constant level before the picture is taken.
            QTest::qWait(350);
            const QString path = folder + QStringLiteral("/meter-pair-%1-%2.png")
                                              .arg(QString::fromLatin1(c.name), dark ? "dark" : "light");
            EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
            mailbox_->deactivate();
        }
    }
    Appearance::apply(ColorScheme::light);
}

} // namespace
} // namespace ov
