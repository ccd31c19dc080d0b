// The pages' views in their hosts: the processing card in the main
// window's settings section, the full picker in the route panel and the
// compact one in the popover, the energy page and the popover's energy
// row, over a real coordinator and windows.

#include "ProcessingCardFixture.h"

#include "AppCoordinator.h"
#include "AppWindows.h"
#include "EnergyMenuControls.h"
#include "EnergyPage.h"
#include "HoldShortcutRow.h"
#include "MainView.h"
#include "MenuControls.h"
#include "MicGuide.h"
#include "PageViews.h"
#include "ProcessingModePicker.h"
#include "ShellMenus.h"
#include "ViewChecks.h"
#include "WrappingLabel.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ov::testing {
namespace {

// Stands up a whole app per test and checks that the shared view slots put the right pages into
// the right hosts. openApp builds a service, hands it to a real coordinator, then gives the main
// window and the popover the same pageViews slots, so both hosts draw on one set of factories.
// Tests then navigate through the coordinator, let the queue settle and look up the embedded views
// by type. The menus are stubbed out with empty methods and a null popover window, so the popover
// here is a MenuControls that the fixture owns itself.
struct NoMenus final : ShellMenus {
    void makeMenus() override {}
    void makeStatusItem() override {}
    QWidget* popoverWindow() const override { return nullptr; }
};

class PageViewsTest : public ProcessingCardTest {
public:
    // The popover goes first because it was built over the coordinator and its audio object. The
    // coordinator goes next, and the base class then clears its own window and service state.
    void TearDown() override
    {
        popover.reset();
        coordinator.reset();
        ProcessingCardTest::TearDown();
    }

    void openApp()
    {
        makeService();
        AppCoordinator::Environment env;
        env.arguments = {"Orvane"};
        env.printLine = [](std::string_view) {};
        env.hostSeconds = [this] { return host; };
        env.exit = [](int) {};
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, nullptr, std::move(env));
        coordinator->setMenus(std::make_unique<NoMenus>());
        auto script = std::make_unique<MicGuide>(timers.factory());
        // The reference is taken before the unique_ptr is moved from. The guide's address does not
        // change in the move, so AppWindows can still be given it below.
        MicGuide& guide = *script;
        coordinator->setGuide(std::move(script));
        const ViewSlots views = pageViews();
        auto made = std::make_unique<AppWindows>(*coordinator, guide, nullptr, views);
        // This plain pointer does not own the windows: the next line moves them into the
        // coordinator, so it must not be used after the coordinator is reset.
        windows = made.get();
        coordinator->setWindows(std::move(made));
        popover = std::make_unique<MenuControls>(coordinator->audio(), *coordinator, views);
    }

    std::unique_ptr<AppCoordinator> coordinator;
    AppWindows* windows = nullptr;
    std::unique_ptr<MenuControls> popover;
};

TEST_F(PageViewsTest, TheSettingsSectionShowsTheProcessingCard)
{
    openApp();
    coordinator->showSettings();
    for (int width : {1280, 760}) {
        SCOPED_TRACE(width);
        windows->main()->resize(width, 850);
        settle();
        // A slot hands back a plain QWidget, so the cast also proves which view was put in it; a
        // wrong or absent view gives null and stops the test.
        auto* card = qobject_cast<ProcessingModeSettings*>(windows->mainView()->settingsSlot()->view());
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isVisible());
        std::vector<QString> rows;
        for (HoldShortcutRow* row : card->rows()) {
            rows.push_back(row->primary()->text());
            EXPECT_EQ(row->state()->text(), QStringLiteral("Always On"));
        }
        EXPECT_EQ(rows, (std::vector<QString>{"Control + Option", "Control + Command", "Fn / Globe"}));
        EXPECT_FALSE(card->rearmButton()->isEnabled());
        EXPECT_EQ(clippedTexts(card), std::vector<std::string>{});
    }
}

TEST_F(PageViewsTest, TheRoutePanelAndThePopoverHoldThePicker)
{
    openApp();
    coordinator->showMain();
    windows->main()->resize(1280, 850);
    settle();
    std::vector<bool> compact;
    // The order of the roots fixes the order of the result: the main window's full picker gives
    // false, then the popover's compact one gives true. A second picker in either host would
    // lengthen the list and fail the comparison.
    for (QWidget* root : {static_cast<QWidget*>(windows->main()), static_cast<QWidget*>(popover.get())})
        for (ProcessingModePicker* picker : root->findChildren<ProcessingModePicker*>())
            compact.push_back(picker->compact());
    EXPECT_EQ(compact, (std::vector<bool>{false, true}));
}

TEST_F(PageViewsTest, TheEnergySectionAndThePopoverRowHoldTheEnergyViews)
{
    openApp();
    coordinator->showMain();
    windows->main()->resize(1280, 850);
    settle();
    auto* row = qobject_cast<EnergyMenuControls*>(popover->energySlot()->view());
    ASSERT_NE(row, nullptr);
    // "Energy & Away" in the popover opens the energy section.
    QTest::mouseClick(row->openButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(coordinator->section(), AppCoordinator::Section::energy);
    auto* page = qobject_cast<EnergyPage*>(windows->mainView()->energySlot()->view());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->summary()->text(), QStringLiteral("Continuous until Stop · automation off"));
}

} // namespace
} // namespace ov::testing
