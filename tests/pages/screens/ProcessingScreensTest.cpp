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
#include <functional>

namespace ov::testing {
namespace {

class ProcessingScreens : public ProcessingCardTest {
public:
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
        shootBothSchemes(window.get(), QStringLiteral("processing-") + name, [this] { fit(); },
                         [this](ColorScheme scheme, const QImage& shot) {
                             // Bottom right inside the card, below the last
                             // note: the end of the card's gradient, its own colour.
                             const QPoint corner =
                                 card->mapTo(window.get(), QPoint(card->width() - 12, card->height() - 10));
                             const qreal dpr = shot.devicePixelRatio();
                             EXPECT_TRUE(pixelNear(shot.pixelColor(QPoint(int(corner.x() * dpr), int(corner.y() * dpr))),
                                                   Brand::card().resolve(scheme), 6));
                         });
    }
};

// The buttons in one row, and in two.
struct Width {
    const char* name;
    int width;
    int arrangement;
};
const Width widths[] = {{"wide", 760, 0}, {"narrow", 440, 1}};

struct Scene {
    const char* name;
    // Before the card opens, and after.
    std::function<void(ProcessingScreens&)> before;
    std::function<void(ProcessingScreens&)> after;
};

TEST_F(ProcessingScreens, EveryStateInBothSchemesAndWidths)
{
    const Scene scenes[] = {
        {"always-on", [](ProcessingScreens&) {}, [](ProcessingScreens&) {}},
        {"push",
         [](ProcessingScreens& t) {
             t.startPush();
             WorkerSnapshot s = t.liveSnapshot();
             s.onsetReserveExceeded = true;
             s.holdToFirstDSPMS = 12.34;
             s.holdStartedInStandby = true;
             s.holdToFirstAcceptedMS = 18.5;
             s.releaseToStandbyMS = 251.2;
             s.holdToFirstNonzeroOfferMS = 13.1;
             t.worker->report(t.worker->lastSession(), s);
         },
         [](ProcessingScreens& t) { t.keyboard.live->hold({t.service->holdTriggers()[0].id}, t.uptime); }},
        {"draft", [](ProcessingScreens&) {},
         [](ProcessingScreens& t) {
             t.service->beginShortcutRecording(std::nullopt, false);
             t.record(pressAndRelease(9, 40));
             t.card->recorder()->setLabel(QStringLiteral("Dictation"));
             ASSERT_TRUE(t.card->recorder()->isVisible());
         }},
        {"twelve",
         [](ProcessingScreens& t) {
             std::vector<HoldTrigger> list = modifierHolds(11);
             list[1].label = "Dictation in the meeting app";
             list.push_back(HoldTrigger{Uuid::random(), HoldModifiers{13}, 40, std::nullopt});
             t.service->setHoldTriggers(list);
             ASSERT_EQ(t.service->holdTriggers().size(), 12u);
             t.startPush();
         },
         [](ProcessingScreens& t) {
             t.keyboard.live->hold({t.service->holdTriggers()[2].id}, t.uptime);
             EXPECT_FALSE(t.card->recordButton()->isEnabled());
         }},
    };
    for (const Scene& scene : scenes) {
        for (const Width& w : widths) {
            SCOPED_TRACE(std::string(scene.name) + " " + w.name);
            startOver();
            scene.before(*this);
            openCard(w.width);
            scene.after(*this);
            if (!service->recordingShortcut()) {
                EXPECT_EQ(card->buttons()->current(), w.arrangement);
            }
            shoot(QStringLiteral("%1-%2").arg(QString::fromLatin1(scene.name), QString::fromLatin1(w.name)));
        }
    }
}

} // namespace
} // namespace ov::testing
