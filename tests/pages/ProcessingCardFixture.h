#pragma once
// The processing card over a real service with the fake keyboard, in a
// window of its own, and the key events a recording receives.

#include "LookApplication.h"
#include "ProcessingModeSettings.h"
#include "ViewChecks.h"
#include "ServiceFeaturesFixture.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace ov::testing {

// Modifiers held, as a flags change reports them.
inline NormalizedHoldEvent modifiersHeld(std::uint64_t raw)
{
    NormalizedHoldEvent event;
    event.modifiers = HoldModifiers{raw};
    event.nonFnModifierTransition = true;
    return event;
}

inline NormalizedHoldEvent keyEvent(std::uint16_t code, bool down, std::uint64_t raw)
{
    NormalizedHoldEvent event;
    event.modifiers = HoldModifiers{raw};
    event.keyCode = code;
    event.down = down;
    return event;
}

// Press `chord` modifier by modifier (in bit order), then `key`, then
// release everything in reverse.
inline std::vector<NormalizedHoldEvent> pressAndRelease(std::uint64_t chord, std::optional<std::uint16_t> key)
{
    std::vector<NormalizedHoldEvent> events;
    std::uint64_t held = 0;
    for (std::uint64_t bit = 1; bit <= 16; bit <<= 1)
        if (chord & bit)
            events.push_back(modifiersHeld(held |= bit));
    if (key) {
        events.push_back(keyEvent(*key, true, chord));
        events.push_back(keyEvent(*key, false, chord));
    }
    for (std::uint64_t bit = 16; bit >= 1; bit >>= 1)
        if (held & bit)
            events.push_back(modifiersHeld(held &= ~bit));
    return events;
}

// `count` modifier-only holds of raw values 1...count (count at most 15).
inline std::vector<HoldTrigger> modifierHolds(int count)
{
    std::vector<HoldTrigger> list;
    for (int raw = 1; raw <= count; ++raw)
        list.push_back(HoldTrigger{Uuid::random(), HoldModifiers{std::uint64_t(raw)}, std::nullopt, std::nullopt});
    return list;
}

class ProcessingCardTest : public ServiceFeaturesTest {
public:
    static void SetUpTestSuite() { lookApplication(); }

    // A new service on a new engine and store, with a new keyboard: one
    // case of a table after another.
    void startOver()
    {
        window.reset();
        restart();
        keyboard = FakeKeyboard{};
        makeService();
    }

    // The card in a scrolling window `width` wide, shown.
    void open(int width = 720, int height = 1400)
    {
        if (!service)
            makeService();
        window = scrollingWindow(
            [this](QWidget* page) { return card = new ProcessingModeSettings(*service, page); }, width, height);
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

    void record(const std::vector<NormalizedHoldEvent>& events)
    {
        for (const NormalizedHoldEvent& event : events) {
            ASSERT_NE(keyboard.live, nullptr);
            keyboard.live->record(event);
        }
        settle();
    }

    // Push to process, started and live.
    void startPush()
    {
        service->setProcessingMode(ProcessingMode::pushToProcess);
        startLive();
        settle();
    }

    void TearDown() override
    {
        window.reset();
        ServiceFeaturesTest::TearDown();
    }

    std::unique_ptr<QWidget> window;
    ProcessingModeSettings* card = nullptr;
};

} // namespace ov::testing
