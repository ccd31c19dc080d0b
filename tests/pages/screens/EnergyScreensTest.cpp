// The energy page and the popover's energy row on a real X server, in both
// colour schemes: the page stopped, running with a sleep timer and a Keep
// Processing override, a guided check in its first step and after it, and
// the row in both forms. Each picture is saved in build/screenshots/ to be
// looked at, and checked: the canvas colour outside the cards, no text
// cut or clipped, no two texts on top of each other.

#include "EnergyViewsFixture.h"

#include "Appearance.h"
#include "TimerCheckCard.h"
#include "ViewChecks.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ov::testing {
namespace {

class EnergyScreens : public EnergyViewsTest {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the screenshots need an X server (scripts/test starts one)";
        EnergyViewsTest::SetUp();
    }
    void TearDown() override
    {
        if (QCoreApplication::instance())
            Appearance::apply(ColorScheme::light);
        EnergyViewsTest::TearDown();
    }

    // `content` alone on the canvas, `width` wide and as high as it needs.
    void openAlone(const std::function<QWidget*(QWidget*)>& make, int width, int margin)
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(margin, margin, margin, margin);
        column->addWidget(make(window.get()));
        window->setFixedWidth(width);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        fit();
    }

    void fit()
    {
        settle();
        const int forWidth = window->layout()->totalHeightForWidth(window->width());
        window->setFixedHeight(forWidth > 0 ? forWidth : window->layout()->totalSizeHint().height());
        settle();
        QTest::qWait(50);
        settle();
    }

    void shoot(const QString& name)
    {
        shootBothSchemes(window.get(), QStringLiteral("energy-") + name, [this] { fit(); },
                         [](ColorScheme scheme, const QImage& shot) {
                             // The top left corner, outside every card: the window's canvas.
                             const qreal dpr = shot.devicePixelRatio();
                             EXPECT_TRUE(pixelNear(shot.pixelColor(QPoint(int(4 * dpr), int(4 * dpr))),
                                                   Brand::canvas().resolve(scheme), 2));
                         });
    }

    QWidget* makePage(QWidget* parent)
    {
        page = new EnergyPage(*service, energy(), parent);
        return page;
    }
    QWidget* makeRow(QWidget* parent)
    {
        row = new EnergyMenuControls(*service, energy(), [] {}, parent);
        return row;
    }
};

struct Scene {
    const char* name;
    bool row;
    std::function<void(EnergyScreens&)> before;
};

TEST_F(EnergyScreens, EveryStateInBothSchemes)
{
    const Scene scenes[] = {
        {"page-stopped", false, [](EnergyScreens&) {}},
        {"page-running", false,
         [](EnergyScreens& t) {
             t.startLive();
             t.energy().configure([](EnergySettings& s) {
                 s.awayEnabled = true;
                 s.pauseOnLock = true;
                 s.pauseOnSleep = true;
             });
             t.energy().startSleepTimer(120);
             t.energy().keepProcessing(7200);
         }},
        {"check-speak", false, [](EnergyScreens& t) { t.checkUntil(TimerCheckFlow::Phase::speak); }},
        {"check-result", false,
         [](EnergyScreens& t) {
             t.checkUntil(TimerCheckFlow::Phase::committing);
             t.worker->completeQuiet(true);
             t.worker->completeStop();
         }},
        {"row", true,
         [](EnergyScreens& t) {
             t.startLive();
             t.energy().startSleepTimer(30);
         }},
        {"row-check", true, [](EnergyScreens& t) { t.checkUntil(TimerCheckFlow::Phase::pause); }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        startOver();
        routed();
        if (scene.row)
            openAlone([this](QWidget* p) { return makeRow(p); }, 340, 16);
        else
            openAlone([this](QWidget* p) { return makePage(p); }, 760, 24);
        scene.before(*this);
        shoot(QString::fromLatin1(scene.name));
    }
}

} // namespace
} // namespace ov::testing
