// The energy page of the normal program on the simulated audio system with
// nothing saved: its first texts, two rules switched on and saved, and a
// timer and an override set while the real engine processes.

#include "EnergyPage.h"
#include "KeepProcessingControls.h"
#include "LookApplication.h"
#include "PullDownButton.h"
#include "SimulatedServiceFixture.h"
#include "SleepTimerControls.h"
#include "Stepper.h"
#include "SymbolLabel.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace ov::testing {
namespace {

// One test walks a page through its whole life on the simulated system: device choices are stored,
// the service and page are made, the first texts are read, two switches are clicked and the saved
// JSON checked, and only then does processing start. Service jobs and view refreshes are both
// deferred, so the test pumps them by hand between a step and its check.
class EnergyPageSimulatedTest : public SimulatedServiceRig {
public:
    static void SetUpTestSuite() { lookApplication(); }

    void settle()
    {
        // One pass may not be enough: a queued job can post a Qt event, and handling that event
        // can queue another job.
        for (int i = 0; i < 3; ++i) {
            queue.runPending();
            QCoreApplication::processEvents();
        }
    }
};

bool oneOf(const QString& text, std::initializer_list<const char*> accepted)
{
    for (const char* a : accepted)
        if (text == QString::fromUtf8(a))
            return true;
    return false;
}

TEST_F(EnergyPageSimulatedTest, FirstTextsSavedRulesAndATimerWhileProcessing)
{
    // The simulated built-in microphone to the loopback; no energy rule saved.
    store.setString("selectedInputUID", "BuiltInMicrophoneDevice");
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    makeService(CaptureSelectionMode::selectedDevice);
    QWidget window;
    auto* page = new EnergyPage(*service, service->energy(), &window);
    window.resize(760, 2200);
    window.show();
    settle();

    EXPECT_EQ(page->summary()->text(), QStringLiteral("Continuous until Stop · automation off"));
    EXPECT_EQ(page->quietStepper()->valueText(), QStringLiteral("Wait for 20 seconds of quiet"));
    EXPECT_EQ(page->awayStepper()->valueText(), QStringLiteral("15 minutes"));
    // Asking relative to the page leaves the state of anything above the page out of the answer.
    EXPECT_FALSE(page->awayStepper()->isEnabledTo(page));
    EXPECT_EQ(page->cushionStepper()->valueText(), QStringLiteral("Conversation cushion · 30 seconds"));
    EXPECT_FALSE(page->cushionStepper()->isEnabledTo(page));
    EXPECT_EQ(page->timer()->menu()->title(), QStringLiteral("Sleep timer · Off"));
    EXPECT_TRUE(page->timer()->resumeHint()->isVisible());
    EXPECT_EQ(page->timer()->resumeHint()->text(), QStringLiteral("Resume processing to set a timer."));

    QTest::mouseClick(page->lockSwitch(), Qt::LeftButton);
    QTest::mouseClick(page->awaySwitch(), Qt::LeftButton);
    EXPECT_EQ(page->summary()->text(), QStringLiteral("Away after 15 min of inactivity and quiet · Quiet pause on lock"));
    const std::optional<Data> saved = store.data("energySettings");
    // This must stop the test, since the next statement dereferences the optional.
    ASSERT_TRUE(saved);
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(saved->data()), qsizetype(saved->size())))
            .object();
    // All nine settings are written, not just the two that were switched.
    EXPECT_EQ(json.size(), 9);
    EXPECT_TRUE(json.value("awayEnabled").toBool());
    EXPECT_TRUE(json.value("pauseOnLock").toBool());

    service->start();
    play(1.0);
    settle();
    ASSERT_TRUE(service->isRunning()) << service->status();
    page->timer()->menu()->itemTriggered(SleepTimerControls::presetKey(120));
    play(0.5);
    settle();
    // Two hours less the half second played is 7199.5 seconds, so either side of the whole second
    // is accepted.
    EXPECT_TRUE(oneOf(page->timer()->remaining()->text(), {"2:00:00", "1:59:59"}))
        << page->timer()->remaining()->text().toStdString();
    page->keep()->menu()->itemTriggered(QString::number(KeepProcessingControls::twoHours));
    play(0.5);
    settle();
    EXPECT_TRUE(oneOf(page->keep()->keeping()->text(), {"Keeping on · 2:00:00", "Keeping on · 1:59:59"}))
        << page->keep()->keeping()->text().toStdString();

    // Processing is ended inside the test, and the further half second lets the simulated system
    // run on after the request.
    service->stop("menu.processing_action");
    play(0.5);
}

} // namespace
} // namespace ov::testing
