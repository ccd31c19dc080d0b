// The processing card on a real X server, in both colour schemes and two
// widths (the buttons in one row, and in two): Always On, Push to Process
// with timing lines, a recorded draft, and twelve holds. Each picture is
// saved in build/screenshots/ to be looked at, and checked: the card's
// own colour where no text lies, no text cut or clipped, no two texts on
// top of each other.

#include "ProcessingCardFixture.h"

#include "Appearance.h"
#include "HoldShortcutRow.h"
#include "ShortcutRecorderPanel.h"
#include "ViewChecks.h"
#include "WidthFitRow.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ov::testing {
namespace {

QString screenshotDir() { return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots"); }

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance)
{
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

class ProcessingScreens : public ProcessingCardTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the screenshots need an X server (scripts/test starts one)";
        ProcessingCardTest::SetUp();
    }
    void TearDown() override
    {
        if (QCoreApplication::instance())
            Appearance::apply(ColorScheme::light);
        ProcessingCardTest::TearDown();
    }

    // The card alone on the canvas, `width` wide and as high as it needs.
    void openCard(int width)
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        card = new ProcessingModeSettings(*service, window.get());
        column->addWidget(card);
        window->setFixedWidth(width);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        fit();
    }

    void fit()
    {
        settle();
        window->setFixedHeight(window->layout()->totalHeightForWidth(window->width()));
        settle();
        QTest::qWait(50);
        settle();
    }

    // Saves and checks one picture in each scheme.
    void shoot(const QString& name)
    {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString file = QStringLiteral("processing-%1-%2.png")
                                     .arg(name, scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                            : QStringLiteral("light"));
            SCOPED_TRACE(file.toStdString());
            Appearance::apply(scheme);
            fit();
            const QImage shot = window->grab().toImage();
            QDir().mkpath(screenshotDir());
            shot.save(screenshotDir() + QStringLiteral("/") + file);

            // Bottom right inside the card, below the last note: the end of
            // the card's gradient, its own colour.
            const QPoint corner = card->mapTo(window.get(), QPoint(card->width() - 12, card->height() - 10));
            const qreal dpr = shot.devicePixelRatio();
            EXPECT_TRUE(near(shot.pixelColor(QPoint(int(corner.x() * dpr), int(corner.y() * dpr))),
                             Brand::card().resolve(scheme), 6));
            EXPECT_EQ(clippedTexts(window.get()), std::vector<std::string>{});
            EXPECT_EQ(overlappingTexts(window.get()), std::vector<std::string>{});
        }
    }
};

struct Width {
    const char* name;
    int width;
    int arrangement; // of the three buttons
};
const Width widths[] = {{"wide", 760, 0}, {"narrow", 440, 1}};

TEST_F(ProcessingScreens, AlwaysOn)
{
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        restart();
        keyboard = FakeKeyboard{};
        makeService();
        openCard(w.width);
        EXPECT_EQ(card->buttons()->current(), w.arrangement);
        shoot(QStringLiteral("always-on-%1").arg(QString::fromLatin1(w.name)));
    }
}

TEST_F(ProcessingScreens, PushToProcessWithTimings)
{
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        restart();
        keyboard = FakeKeyboard{};
        makeService();
        startPush();
        WorkerSnapshot s = liveSnapshot();
        s.onsetReserveExceeded = true;
        s.holdToFirstDSPMS = 12.34;
        s.holdStartedInStandby = true;
        s.holdToFirstAcceptedMS = 18.5;
        s.releaseToStandbyMS = 251.2;
        s.holdToFirstNonzeroOfferMS = 13.1;
        worker->report(worker->lastSession(), s);
        openCard(w.width);
        keyboard.live->hold({service->holdTriggers()[0].id}, uptime);
        EXPECT_EQ(card->buttons()->current(), w.arrangement);
        shoot(QStringLiteral("push-%1").arg(QString::fromLatin1(w.name)));
    }
}

TEST_F(ProcessingScreens, RecordedDraft)
{
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        restart();
        keyboard = FakeKeyboard{};
        makeService();
        openCard(w.width);
        service->beginShortcutRecording(std::nullopt, false);
        record(pressAndRelease(9, 40));
        card->recorder()->setLabel(QStringLiteral("Dictation"));
        ASSERT_TRUE(card->recorder()->isVisible());
        shoot(QStringLiteral("draft-%1").arg(QString::fromLatin1(w.name)));
    }
}

TEST_F(ProcessingScreens, TwelveHolds)
{
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        restart();
        keyboard = FakeKeyboard{};
        makeService();
        std::vector<HoldTrigger> list = modifierHolds(11);
        list[1].label = "Dictation in the meeting app";
        list.push_back(HoldTrigger{Uuid::random(), HoldModifiers{13}, 40, std::nullopt});
        service->setHoldTriggers(list);
        ASSERT_EQ(service->holdTriggers().size(), 12u);
        startPush();
        openCard(w.width);
        keyboard.live->hold({service->holdTriggers()[2].id}, uptime);
        EXPECT_FALSE(card->recordButton()->isEnabled());
        shoot(QStringLiteral("twelve-%1").arg(QString::fromLatin1(w.name)));
    }
}

} // namespace
} // namespace ov::testing
