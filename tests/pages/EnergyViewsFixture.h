#pragma once
// The energy views over a real service on the fake engine with hand-driven
// clocks: the page or the popover's row in a window of its own, and the
// engine reports that walk a guided quiet-stop check through its steps.

#include "EnergyMenuControls.h"
#include "EnergyPage.h"
#include "ViewChecks.h"
#include "LookApplication.h"
#include "ServiceFeaturesFixture.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace ov::testing {

class EnergyViewsTest : public ServiceFeaturesTest {
public:
    using Phase = TimerCheckFlow::Phase;

    static void SetUpTestSuite() { lookApplication(); }

    EnergyController& energy() { return service->energy(); }

    // A new service on a new engine and store: one case of a table after another.
    void startOver()
    {
        window.reset();
        restart();
        engineQuiet = 0;
        reports = 0;
        opened = 0;
    }

    // A service delivering to the loopback, so that a guided check may start.
    AudioService& routed()
    {
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        return makeService();
    }

    // The page in a scrolling window `width` wide, shown.
    void openPage(int width = 720, int height = 1600)
    {
        if (!service)
            makeService();
        window = scrollingWindow(
            [this](QWidget* inside) { return page = new EnergyPage(*service, energy(), inside); }, width, height);
        settle();
    }

    // The popover's energy row alone in a window 320 wide.
    void openRow()
    {
        if (!service)
            makeService();
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        row = new EnergyMenuControls(*service, energy(), [this] { ++opened; }, window.get());
        column->addWidget(row);
        window->setFixedWidth(320);
        window->show();
        settle();
    }

    // Runs posted service work and the views' deferred refreshes.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            queue.runPending();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Moves every clock on and lets the controller republish its countdowns.
    void elapse(double seconds)
    {
        advance(seconds);
        fire(AudioService::refreshSeconds);
        settle();
    }

    // Reports until the check leaves `phase`, then the views' refreshes.
    void proceedWhile(Phase phase, bool speaking)
    {
        continueWhile(phase, speaking);
        settle();
    }

    // A started check walked on until `phase`.
    void checkUntil(Phase phase)
    {
        startLive();
        service->beginGuidedCheck();
        ASSERT_TRUE(energy().savedCheckPolicy());
        const struct {
            Phase phase;
            bool speaking;
        } steps[] = {{Phase::speak, true}, {Phase::pause, false}, {Phase::speakAgain, true}, {Phase::quiet, false}};
        for (const auto& s : steps) {
            if (energy().timerCheck().phase == phase)
                break;
            proceedWhile(s.phase, s.speaking);
        }
        settle();
        ASSERT_EQ(energy().timerCheck().phase, phase);
    }

    void TearDown() override
    {
        window.reset();
        ServiceFeaturesTest::TearDown();
    }

    std::unique_ptr<QWidget> window;
    EnergyPage* page = nullptr;
    EnergyMenuControls* row = nullptr;
    int opened = 0;
};

} // namespace ov::testing
