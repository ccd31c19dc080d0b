/*
 * Checks how the status badge picks its title and colour, and how the block of live meters lays
 * itself out and reacts to worker snapshots. The title rules run as a plain table without a
 * window; the other tests put the widgets into a shown window on top of the audio service fixture.
 * State reaches the widgets through the service, as when capture starts or bypass is set, or
 * through a snapshot written straight into the telemetry. Results are read back from widget
 * properties, from the accessibility interface and from pixels of a grabbed image.
 */
#include "LiveMeters.h"
#include "StatusBadge.h"

#include "Appearance.h"
#include "AudioServiceFixture.h"
#include "MeterMailbox.h"
#include "MeterPairView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LookApplication.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace ov {
namespace {

// The rows pin the order of the rules. In the first row all flags are true and the energy title
// still comes out, so staleness is decided before the rest; with stale off, the same flags give
// the delivery title.
TEST(StatusBadgeTitle, FirstMatchingRule)
{
    struct Case {
        const char* name;
        bool stale;
        bool deliveryWarning;
        bool live;
        bool bypass;
        const char* title;
    };
    const Case cases[] = {
        {"stale report wins over a delivery warning", true, true, true, true, "Energy title"},
        {"delivery warning wins over bypass", false, true, true, true, "Delivery recovering"},
        {"bypass of a live capture", false, false, true, true, "Bypassed"},
        {"bypass without a live capture", false, false, false, true, "Energy title"},
        {"plain", false, false, true, false, "Energy title"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusBadge::title(c.stale, c.deliveryWarning, c.live, c.bypass, "Energy title").toStdString(),
                  c.title)
            << c.name;
    }
}

class ReadoutViewsTest : public testing::AudioServiceTest {
public:
    static void SetUpTestSuite() { lookApplication(); }

    // Also called by hand inside loops: the assignment deletes the previous window together with
    // its layout and widgets, so pointers from an earlier round must not be used afterwards.
    void SetUp() override
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(700, 420);
        column_ = new QVBoxLayout(window_.get());
        // Keeps the content at the top, so spare window height is not shared out among the
        // widgets.
        column_->setAlignment(Qt::AlignTop);
    }

    // Renders the widget into an image first. The point counts in image pixels, which equal widget
    // coordinates at a device pixel ratio of 1.
    QColor pixel(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

    std::unique_ptr<QWidget> window_;
    QVBoxLayout* column_ = nullptr;
};

// Allows a difference of 3 in each colour channel: 100 against 103 matches, 100 against 104 does
// not. Alpha is not compared.
MATCHER_P(NearColor, expected, "")
{
    return std::abs(arg.red() - expected.red()) <= 3 && std::abs(arg.green() - expected.green()) <= 3
           && std::abs(arg.blue() - expected.blue()) <= 3;
}

TEST_F(ReadoutViewsTest, BadgeFollowsTheServiceAndReadsAsOneElement)
{
    AudioService& audio = make();
    // A bare new is enough, since adding the badge to the layout makes the window its owner.
    auto* badge = new StatusBadge(audio);
    column_->addWidget(badge);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_EQ(badge->title().toStdString(), audio.energyStatusTitle());
    // Taken once the window is exposed, when the layout has settled the height. The same point, 14
    // pixels from the left edge, serves both colour checks.
    const QPoint dot(11 + 3, badge->height() / 2);
    EXPECT_THAT(pixel(*badge, dot), NearColor(Appearance::secondaryText().resolve()));

    startLive();
    // Stops the test if the service itself did not get to processing, so that the checks below
    // speak about the badge alone.
    ASSERT_EQ(audio.processingPresentation(), ProcessingPresentation::processing);
    EXPECT_EQ(badge->presentation(), ProcessingPresentation::processing);
    EXPECT_THAT(pixel(*badge, dot), NearColor(Brand::accent().resolve()));
    audio.setBypass(true);
    EXPECT_EQ(badge->title(), "Bypassed");

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(badge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Processing status");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Bypassed");
    // Without children, assistive technology meets one named item with a value instead of the
    // separate parts.
    EXPECT_EQ(accessible->childCount(), 0);
}

TEST_F(ReadoutViewsTest, LiveMetersLayoutPerHost)
{
    struct Case {
        const char* host;
        bool compact;
        bool embedded;
        bool dense;
        int meterHeight;
        bool header;
        bool advice;
        bool backed;
    };
    // Meter height, header, advice and backing all follow from the three flags compact, embedded
    // and dense, which are the only input that differs between the rows.
    const Case cases[] = {{"popover", true, false, false, 52, false, false, false},
                          {"dashboard", false, true, true, 106, true, true, false},
                          {"Test My Mic", false, false, false, 126, true, true, true}};
    AudioService& audio = make();
    for (const Case& c : cases) {
        // Gives each row an empty window; otherwise the blocks would stack up in one column.
        SetUp();
        auto* live = new LiveMeters(audio.telemetry(), c.compact, c.embedded, c.dense);
        column_->addWidget(live);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        EXPECT_EQ(live->meters().height(), c.meterHeight) << c.host;
        EXPECT_EQ(live->meters().isCompact(), c.compact) << c.host;
        EXPECT_EQ(live->header() != nullptr, c.header) << c.host;
        // The text is the same for all three hosts. It uses a real minus sign and a middle dot, so
        // a plain hyphen would not match.
        EXPECT_EQ(live->meters().toolTip().toStdString(),
                  "30 ms rolling RMS, refreshed every 10 ms \u00b7 \u221260 to 0 dBFS. Thin marker: sample peak, "
                  "held 250 ms. Not a loudness or true-peak meter.")
            << c.host;
        EXPECT_EQ(live->warning().showsAdvice(), c.advice) << c.host;
        // The plain block sits on a card; the others on their host.
        const QColor corner = pixel(*live, QPoint(live->width() / 2, 2));
        EXPECT_THAT(corner, NearColor(c.backed ? Brand::card().resolve() : Brand::canvas().resolve())) << c.host;
    }
}

// Snapshots go directly into the telemetry, so no capture has to be started.
TEST_F(ReadoutViewsTest, ReportsToggleTheWarningAndNeverRebuildTheMeters)
{
    AudioService& audio = make();
    auto* live = new LiveMeters(audio.telemetry(), false, false, false);
    column_->addWidget(live);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The address is kept to prove identity: a rebuilt view would show the same values but be
    // another object.
    const MeterPairView* meters = &live->meters();
    EXPECT_FALSE(live->warning().isVisible());

    WorkerSnapshot overloaded;
    overloaded.inputOverload = true;
    audio.telemetry().setValue(overloaded);
    // No event loop runs in between, so the warning has to react while the value is being set. It
    // can count as visible only because the window is shown.
    EXPECT_TRUE(live->warning().isVisible());
    EXPECT_EQ(&live->meters(), meters);
    const auto labels = live->warning().findChildren<QWidget*>();
    const bool announced = std::any_of(labels.begin(), labels.end(), [](QWidget* w) {
        return w->accessibleName() == "Input near overload. Capture may already be distorted.";
    });
    EXPECT_TRUE(announced);

    // A default snapshot has no overload, which takes the warning away again.
    audio.telemetry().setValue(WorkerSnapshot{});
    EXPECT_FALSE(live->warning().isVisible());
    EXPECT_EQ(&live->meters(), meters);
}

// The three blocks and the badge with the warning showing, light and dark,
// for a look by eye.
TEST_F(ReadoutViewsTest, Screenshots)
{
    const QString folder = QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(folder);
    AudioService& audio = make();
    for (const bool dark : {false, true}) {
        // The scheme is applied before SetUp(), so the new widgets are made under it.
        Appearance::apply(dark ? ColorScheme::dark : ColorScheme::light);
        SetUp();
        window_->setAutoFillBackground(true);
        column_->addWidget(new StatusBadge(audio));
        column_->addWidget(new LiveMeters(audio.telemetry(), true, false, false));
        column_->addWidget(new LiveMeters(audio.telemetry(), false, true, true));
        column_->addWidget(new LiveMeters(audio.telemetry(), false, false, false));
        // Overrides the size from SetUp(); the width is also the one the text check below measures
        // against.
        window_->resize(680, 760);
        WorkerSnapshot overloaded;
        overloaded.inputOverload = true;
        audio.telemetry().setValue(overloaded);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QTest::qWait(50);
        const QString path = folder + QStringLiteral("/live-meters-%1.png").arg(dark ? "dark" : "light");
        EXPECT_TRUE(window_->grab().save(path));
        // No text of the warning is cut off at this width.
        for (QLabel* label : window_->findChildren<QLabel*>()) {
            // Wrapping labels are left out because they take more lines instead of being cut.
            if (label->isVisible() && !label->wordWrap()) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString();
            }
        }
        // The telemetry outlives the window, so the overload is cleared before the next round.
        audio.telemetry().setValue(WorkerSnapshot{});
    }
    // The scheme is set for the whole program, so light is restored for the tests that follow.
    Appearance::apply(ColorScheme::light);
}

} // namespace
} // namespace ov
