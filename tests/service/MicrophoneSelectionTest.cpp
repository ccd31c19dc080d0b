// Priority mode: the pick of the highest ready microphone, the hand-off of a
// running capture and when it is refused, the manual override, the saved
// order with its editing and storage, the remembered names, the output
// choice, the picker's rows and the switching status.

#include "SelectionFixture.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace ov::testing {
namespace {

using Step = SelectionTest::Step;

// Compared with the whole status text, so any change of wording in the service must be repeated
// here.
const char* const noPreferredReady = "Waiting: no preferred microphone is ready. Connect a saved microphone or add "
                                     "an available input in Settings. Processing will resume when a preferred input "
                                     "is usable.";
// Takes the place of the text above when a manual override is saved and its microphone is missing.
const char* const noManualReady = "Waiting: manual microphone unavailable and no saved fallback is ready. Connect it "
                                  "or add a preferred microphone in Settings.";

// Keeps order and repeats, so a uid saved twice by mistake would show in a comparison.
std::vector<std::string> uidsOf(const std::vector<PreferredMicrophone>& entries)
{
    std::vector<std::string> uids;
    for (const PreferredMicrophone& entry : entries) {
        uids.push_back(entry.uid);
    }
    return uids;
}

// Reads the saved bytes and not the service's memory, so a forgotten write is noticed. Missing or
// undecodable data gives a marker entry, which keeps it apart from an order that was saved empty.
std::vector<std::string> storedOrder(const UserDefaults& store)
{
    const auto bytes = store.data(MicrophonePriorityProfile::orderKey);
    const auto entries = bytes ? PreferredMicrophone::decodeList(*bytes) : std::nullopt;
    return entries ? uidsOf(*entries) : std::vector<std::string> { "<unreadable>" };
}

// Having been requested is not enough to open a microphone: it must also have been present for the
// settling time. Until then the service reports that it waits, and a later refresh opens the route
// without a second start.
TEST_F(SelectionTest, AnIdleStartOpensTheHighestReadyMicrophoneWithAFadeIn)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    makePriority({ desk, builtIn });
    service->start();
    EXPECT_TRUE(worker->starts.empty()) << "present for less than 1.5 s";
    EXPECT_EQ(service->status(), noPreferredReady);

    // Exactly 1.5 s is enough; the limit is inclusive.
    advance(1.5);
    service->refresh();
    ASSERT_EQ(worker->starts.size(), 1u);
    // Both saved microphones are present and equally old, so the place in the order decides.
    EXPECT_EQ(openedUID(), desk.uid);
    EXPECT_TRUE(worker->starts.back().fadeIn);
    EXPECT_EQ(events.last("PRIORITY_INPUT_SELECTED")->fields.at("reason"),
        "Selected usb-desk; same processed output BlackHole2ch_UID");
    openLive();
    // The automatic pick is also written to the key of the selected input.
    EXPECT_EQ(store.string("selectedInputUID"), desk.uid);
    EXPECT_EQ(service->switchingStatus(), "Using Desk Mic · automatic priority");
}

// Live on the desk microphone since time 0; a better headset is plugged in.
// The hand-off waits 1.5 s for the headset to settle and then for the desk
// microphone to fall out of use: 5 s after its activation, 1.5 s after the
// last detected speech, and the whole release tail of push to process.
TEST_F(SelectionTest, AHandOffWaitsUntilTheLiveMicrophoneIsOutOfUse)
{
    // One report fed to the service at the given time, saying whether speech was detected and
    // whether the release tail is running.
    struct Report {
        double at;
        bool speaking;
        bool pushTail;
    };
    struct Case {
        const char* name;
        double plugAt;
        std::vector<Report> reports;
        double handoffAt;
    };
    // Hand-offs are looked for at whole seconds, so each limit is rounded up to the next tick.
    // Idle: plugged at 10, settled at 11.5, seen at 12. Speech: 12.5 + 1.5 = 14. Activation: the
    // headset is settled at 2.5, but the desk microphone is held until 5. Release tail: it ends at
    // 13.5, seen at 14.
    const std::vector<Case> cases {
        { "idle", 10, {}, 12 },
        { "speech until 12.5", 10, { { 10.5, true, false }, { 11.5, true, false }, { 12.5, true, false } }, 14 },
        { "activation at 0", 1, {}, 5 },
        { "release tail until 13.5", 10, { { 11.9, false, true }, { 12.9, false, true }, { 13.5, false, false } }, 14 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The headset must be absent at the start, because it leads the saved order and would
        // otherwise be opened first.
        devices = { desk, builtIn };
        makePriority({ headset, desk, builtIn });
        startLiveWhenSettled();

        // Stays empty if no hand-off happens by 20 s, which then fails the comparison below.
        std::optional<double> handoffAt;
        std::vector<Step> steps { { c.plugAt, [this] {
                                       plug(headset);
                                       service->refresh(); // the device-list listener
                                   } } };
        for (const Report& r : c.reports) {
            // The report is captured by copy because the step runs later, when the loop variable
            // no longer exists.
            steps.push_back({ r.at, [this, r] { report(r.speaking, r.pushTail); } });
        }
        // The ticks record in handoffAt the time at which the condition is first met; nothing is
        // filled in until the steps are run.
        addTicks(
            steps, 1, 20, [this] { return recorded("PRIORITY_HANDOFF"); }, handoffAt);
        run(steps);

        ASSERT_EQ(handoffAt, c.handoffAt);
        // The stop is still unfinished at this point, and ticks in the meantime must not start the
        // hand-off again.
        EXPECT_EQ(events.count("PRIORITY_HANDOFF"), 1u);
        EXPECT_EQ(events.last("PRIORITY_HANDOFF")->fields.at("reason"), "usb-desk → usb-headset");
        EXPECT_EQ(service->status(), "Switching capture to USB Headset…");
        ASSERT_EQ(worker->stops.size(), 1u);
        // The old microphone is still connected, so its capture can fade out. Compare the
        // unplugged headset in the next test.
        EXPECT_TRUE(worker->stops.front().fading);

        worker->completeStop(); // the suspend's completion refreshes
        // Only now is the new microphone opened: the hand-off is a stop followed by a start, never
        // two captures at once. Starts that were completed have left this list, so one entry means
        // one new start.
        ASSERT_EQ(worker->starts.size(), 1u);
        EXPECT_EQ(openedUID(), headset.uid);
        EXPECT_TRUE(worker->starts.back().fadeIn);
    }
}

// A hand-made choice takes effect at once, even during speech; when its
// microphone goes away capture falls back to the saved order and returns
// once the manual microphone is back and the fallback is out of use.
TEST_F(SelectionTest, TheManualOverrideLeadsAndIsReturnedTo)
{
    // The headset is left out of the saved order on purpose; an override does not have to be in
    // it.
    makePriority({ desk, builtIn });
    startLiveWhenSettled();
    // Passes the 5 s after activation, so that speech is the only thing left that could delay a
    // switch.
    advance(10);
    report(true);

    service->chooseMicrophone(headset.uid);
    EXPECT_FALSE(recorded("MANUAL_INPUT_OVERRIDE")) << "not an input";
    plug(headset);
    service->refresh();
    // Lets the headset settle. The report that follows makes the speech current again, so the
    // switch below really happens in the middle of it.
    advance(2);
    report(true);
    service->chooseMicrophone(headset.uid);
    EXPECT_EQ(events.last("MANUAL_INPUT_OVERRIDE")->fields.at("reason"),
        "Explicit input preference usb-headset; fallback and return to this UID when usable");
    EXPECT_EQ(store.string("manualInputOverrideUID"), headset.uid);
    EXPECT_EQ(events.last("PRIORITY_HANDOFF")->fields.at("reason"), "usb-desk → usb-headset") << "while speaking";
    worker->completeStop();
    EXPECT_EQ(openedUID(), headset.uid);
    openLive();
    EXPECT_EQ(service->switchingStatus(), "Using USB Headset · manual override");
    const std::vector<MicrophoneInputChoice> rows = service->microphoneChoices();
    ASSERT_EQ(rows.size(), 3u);
    // Rows are sorted by name, which puts the headset after Desk Mic and MacBook Microphone.
    EXPECT_EQ(rows[2], (MicrophoneInputChoice { headset.uid, "USB Headset", true, true }));
    EXPECT_FALSE(rows[0].active || rows[0].manual);

    // The headset is unplugged: the saved order serves.
    advance(10);
    unplug(headset);
    service->refresh();
    EXPECT_EQ(service->status(), "Capture input changed or disappeared. Selecting the highest available priority…");
    EXPECT_FALSE(worker->stops.back().fading) << "the device is gone";
    worker->completeStop();
    EXPECT_EQ(openedUID(), desk.uid);
    openLive();
    // Losing the microphone does not clear the override; the fallback is only temporary.
    EXPECT_EQ(service->switchingStatus(), "Using Desk Mic · fallback; return to USB Headset when ready");

    // It returns at 10, ready at 11.5, but the user speaks until 11.8.
    std::optional<double> handoffAt;
    std::vector<Step> steps { { 10,
                                  [this] {
                                      plug(headset);
                                      service->refresh();
                                  } },
        { 11.8, [this] { report(true); } } };
    // The first hand-off is still among the events, so the return is the second one. Unlike the
    // explicit choice, the return waits for silence: 11.8 + 1.5 = 13.3, seen by the tick at 14.
    addTicks(
        steps, 11, 15, [this] { return events.count("PRIORITY_HANDOFF") == 2; }, handoffAt);
    run(steps);
    EXPECT_EQ(handoffAt, 14.0);
}

// An edit is saved at once, but the capture it affects goes on until the microphone is out of use.
// The status tells the two apart in the meantime.
TEST_F(SelectionTest, AnOrderEditThatDropsTheLiveMicrophoneWaitsForASafeMoment)
{
    makePriority({ desk, builtIn });
    startLiveWhenSettled();
    // Ten seconds put the activation limit behind, so only the speech reported next holds the
    // switch back.
    advance(10);
    report(true);
    service->removePreferredMicrophone(desk.uid);
    EXPECT_EQ(storedOrder(store), std::vector<std::string> { builtIn.uid });
    EXPECT_EQ(service->switchingStatus(), "Using Desk Mic · saved order waiting for a safe switch");
    tick();
    EXPECT_FALSE(recorded("PRIORITY_HANDOFF")) << "1 s after speech";
    EXPECT_EQ(service->switchingStatus(), "Using Desk Mic · saved order waiting for a safe switch");
    // Two seconds after the speech, past the 1.5 s that one tick had not yet reached.
    tick();
    EXPECT_EQ(events.last("PRIORITY_HANDOFF")->fields.at("reason"), "usb-desk → builtin-mic");

    // Dropping the last entry leaves nothing to capture: the route closes
    // and waits.
    worker->completeStop();
    openLive();
    advance(10);
    service->removePreferredMicrophone(builtIn.uid);
    EXPECT_EQ(service->status(), noPreferredReady);
    // With no microphone to hand over to, the route closes without a fade, although the built-in
    // microphone is still connected.
    EXPECT_FALSE(worker->stops.back().fading);
    // The request outlives the empty order, so the service is waiting and not stopped.
    EXPECT_TRUE(service->requested());
}

// The order names only the headset, which is not connected. The desk microphone is present but not
// in the order, so it must not be taken as a substitute.
TEST_F(SelectionTest, NothingReadySaysWhetherTheManualMicrophoneIsMissing)
{
    for (const bool withOverride : { false, true }) {
        SCOPED_TRACE(withOverride);
        reset();
        if (withOverride) {
            // No device has this uid, so the override can't be met.
            store.setString("manualInputOverrideUID", "usb-gone");
        }
        makePriority({ headset });
        advance(2);
        service->start();
        EXPECT_EQ(service->status(), withOverride ? noManualReady : noPreferredReady);
        EXPECT_TRUE(worker->starts.empty());
        // One timer of the settling length is alive, although there is no microphone to open; a
        // second one would mean that they pile up.
        EXPECT_EQ(timers.live(AudioService::settlingSeconds), 1);
    }
}

// After a failed opening the same microphone waits for the recovery back-off;
// another ready microphone opens at once and restarts the back-off.
TEST_F(SelectionTest, TheSameMicrophoneWaitsForItsRetryAnotherOpensAtOnce)
{
    makePriority({ desk, builtIn });
    advance(2);
    service->start();
    // An output failure does not pass over the microphone, so the desk microphone is tried again
    // instead of the built-in one.
    worker->completeStart("Output unavailable", "output.open"); // not the microphone's fault
    tick(2.5);
    EXPECT_TRUE(worker->starts.empty()) << "retry after 3 s";
    // Completes the first delay: 2.5 + 0.5 = 3 s.
    tick(0.5);
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(openedUID(), desk.uid);

    worker->completeStart("Output unavailable", "output.open");
    // The second failure in a row raises the delay from 3 to 6 s. Only this part of the text is
    // compared.
    EXPECT_NE(service->status().find(" in 6 seconds."), std::string::npos);
    unplug(desk);
    // One second into the 6 s delay. The delay belongs to the desk microphone, so the built-in one
    // need not sit it out.
    tick();
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(openedUID(), builtIn.uid);
    worker->completeStart("Output unavailable", "output.open");
    EXPECT_NE(service->status().find(" in 3 seconds."), std::string::npos) << "the count restarted";
}

// A chosen output that disappears is waited for, not replaced, and the microphone stays closed
// until it is back. The request survives, so no new start is needed.
TEST_F(SelectionTest, TheInputWaitsWhileTheChosenOutputIsAway)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    makePriority({ desk });
    startLiveWhenSettled();
    unplug(loopbackDevice());
    tick();
    // The text speaks of the input although the output left. The status that names the output
    // follows once the stop has completed.
    EXPECT_EQ(service->status(), "Capture input changed or disappeared. Selecting the highest available priority…");
    worker->completeStop();
    EXPECT_EQ(service->status(), "Orvane Mic output unavailable. Waiting for the same output…");
    // The desk microphone is present and settled; only the missing output keeps it closed.
    EXPECT_TRUE(worker->starts.empty());
    plug(loopbackDevice());
    tick();
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(worker->starts.back().output->uid, "BlackHole2ch_UID");
}

// A loopback whose nominal rate reads as NaN still equals itself, so the
// running route is not taken for a changed one on every refresh.
TEST_F(SelectionTest, AnOutputWithAnUnreadableRateKeepsItsRoute)
{
    // The third device is the loopback. NaN compares unequal to itself, so a plain comparison of
    // rates would report a new device at each refresh and suspend the route.
    devices[2].rate = std::numeric_limits<double>::quiet_NaN();
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    makePriority({ desk });
    startLiveWhenSettled();
    for (int i = 0; i < 3; ++i) {
        report();
        tick();
    }
    EXPECT_FALSE(recorded("DEVICE_SUSPEND"));
    EXPECT_TRUE(service->captureIsLive());
}

// The picker's order does not depend on the enumeration order: names in
// file-browser order, case-only differences lower case first, equal names
// by uid; the delivery output is never offered.
TEST_F(SelectionTest, PickerRowsAreInOneOrderWhateverTheEnumeration)
{
    // Expected order: "desk" comes before both "Desk" because lower case leads, those two follow
    // by uid (uid-b, uid-d), and "Mic 2" is last. They are listed here in another order.
    const std::vector<AudioDevice> microphones {
        microphone(61, "uid-m10", "Mic 10"),
        microphone(62, "uid-m2", "Mic 2"),
        microphone(63, "uid-d", "Desk"),
        microphone(64, "uid-c", "desk"),
        microphone(65, "uid-b", "Desk"),
    };
    // The output is one of the microphones, so its absence from the rows comes from the exclusion
    // and not from its kind.
    store.setString("selectedOutputUID", "uid-m10");
    makePriority({});
    std::vector<std::size_t> order(microphones.size());
    // Permutations must start from ascending indexes; next_permutation then visits all 120
    // arrangements of the five devices before it returns false.
    std::iota(order.begin(), order.end(), 0);
    do {
        devices.clear();
        for (const std::size_t i : order) {
            devices.push_back(microphones[i]);
        }
        service->refresh();
        std::vector<std::string> ids;
        for (const MicrophoneInputChoice& choice : service->microphoneChoices()) {
            ids.push_back(choice.id);
        }
        ASSERT_EQ(ids, (std::vector<std::string> { "uid-c", "uid-b", "uid-d", "uid-m2" }));
    } while (std::next_permutation(order.begin(), order.end()));
}

// The card shows saved microphones whether connected or not, and offers for adding only what is
// present and not yet saved.
TEST_F(SelectionTest, TheSettingsCardListsTheOrderAndWhatCanBeAdded)
{
    makePriority({ headset, desk });
    // The last value tells whether the microphone is present: the headset is saved but not
    // connected. Its name is known all the same.
    EXPECT_EQ(service->priorityRows(),
        (std::vector<AudioService::PriorityRow> {
            { "USB Headset", headset.uid, false }, { "Desk Mic", desk.uid, true } }));
    std::vector<std::string> addable;
    for (const AudioDevice& device : service->availableMicrophonesToAdd()) {
        addable.push_back(device.uid);
    }
    EXPECT_EQ(addable, std::vector<std::string> { builtIn.uid });
    EXPECT_EQ(service->microphoneOrderSummary(), "USB Headset → Desk Mic");
    // Removal works for an absent microphone too.
    service->removePreferredMicrophone(headset.uid);
    service->removePreferredMicrophone(desk.uid);
    EXPECT_EQ(service->microphoneOrderSummary(), "Add preferred microphones in Settings");
    EXPECT_TRUE(service->priorityRows().empty());
}

// Follows the saved bytes through each edit. Adding needs a present microphone and ignores one
// already in the order; moving takes -1 towards the front and +1 towards the end.
TEST_F(SelectionTest, OrderEditsAreSavedAndReadBack)
{
    makePriority({ desk });
    service->addPreferredMicrophone(headset.uid);
    EXPECT_EQ(storedOrder(store), std::vector<std::string> { desk.uid }) << "not a present input";
    plug(headset);
    service->refresh();
    service->addPreferredMicrophone(headset.uid);
    service->addPreferredMicrophone(desk.uid);
    EXPECT_EQ(storedOrder(store), (std::vector<std::string> { desk.uid, headset.uid }));
    service->movePreferredMicrophone(headset.uid, -1);
    EXPECT_EQ(storedOrder(store), (std::vector<std::string> { headset.uid, desk.uid }));

    // Moves past either end write nothing.
    const Data marker { 1, 2, 3 };
    // Replaces the saved bytes behind the service's back, so that even a write of the unchanged
    // order would be noticed. In memory the order is headset, desk, which puts the first two moves
    // past an end; the third uid is unknown.
    store.setData(MicrophonePriorityProfile::orderKey, marker);
    service->movePreferredMicrophone(headset.uid, -1);
    service->movePreferredMicrophone(desk.uid, +1);
    service->movePreferredMicrophone("usb-unknown", +1);
    EXPECT_EQ(store.data(MicrophonePriorityProfile::orderKey), marker);

    // The next real edit starts from the order in memory, as the stored marker can't be decoded.
    // Adding gives headset, desk, built-in, and the move then swaps the first two.
    service->addPreferredMicrophone(builtIn.uid);
    service->movePreferredMicrophone(headset.uid, +1);
    EXPECT_EQ(storedOrder(store), (std::vector<std::string> { desk.uid, headset.uid, builtIn.uid }));

    // A new service reads the same order, names included.
    const auto saved = service->priorityProfile().entries;
    // The old service is destroyed before the new one is made, so the order can only come from the
    // store.
    service.reset();
    make(CaptureSelectionMode::priority);
    EXPECT_EQ(service->priorityProfile().entries, saved);
    EXPECT_EQ(service->capturePreferenceUIDs(), (std::vector<std::string> { desk.uid, headset.uid, builtIn.uid }));
}

// A full order refuses a newcomer; it does not push out an older entry to make room.
TEST_F(SelectionTest, TheOrderKeepsAtMostThirtyTwoMicrophones)
{
    std::vector<AudioDevice> saved;
    for (std::uint32_t i = 0; i < 32; ++i) {
        saved.push_back(microphone(100 + i, "usb-" + std::to_string(i), "Mic " + std::to_string(i)));
    }
    makePriority(saved);
    // The headset is connected first, so that the limit is the only reason left to refuse it.
    plug(headset);
    service->refresh();
    service->addPreferredMicrophone(headset.uid);
    const std::vector<std::string> order = storedOrder(store);
    EXPECT_EQ(order.size(), 32u);
    EXPECT_EQ(std::count(order.begin(), order.end(), headset.uid), 0);
}

// Names are collected from the present microphones, saved order or not: the built-in one is
// remembered without being in it. The loopback's name is not.
TEST_F(SelectionTest, NamesOfMicrophonesAreRememberedAfterTheyLeave)
{
    makePriority({ desk });
    EXPECT_EQ(store.stringMap("microphoneNames"),
        (StringMap { { desk.uid, "Desk Mic" }, { builtIn.uid, "MacBook Microphone" } }));
    // The first device is the desk microphone. A refresh replaces the remembered name under the
    // same uid.
    devices[0].name = "Desk Mic (USB)";
    service->refresh();
    EXPECT_EQ(store.stringMap("microphoneNames")->at(desk.uid), "Desk Mic (USB)");

    // Unplugged before the new service is made, so that the name can't be read from the device.
    unplug(desk);
    service.reset();
    make(CaptureSelectionMode::priority);
    EXPECT_EQ(service->microphoneName(desk.uid), "Desk Mic (USB)");
    EXPECT_EQ(service->microphoneName("usb-never-seen"), "Unavailable microphone");
    EXPECT_EQ(store.stringMap("microphoneNames")->count(desk.uid), 1u) << "never pruned";
}

TEST_F(SelectionTest, TheOutputChangesOnlyToARoutableDeviceWhileIdle)
{
    // Copied from the loopback that is accepted below, so the refusal can only rest on the id, uid
    // or name changed here.
    AudioDevice teams = loopbackDevice();
    teams.id = 41;
    teams.uid = "teams-audio";
    teams.name = "Microsoft Teams Audio";
    AudioDevice noOutputs = loopbackDevice();
    noOutputs.id = 42;
    noOutputs.uid = "virtual-input";
    // A device without output channels can't receive the processed sound.
    noOutputs.outputs = 0;
    devices.push_back(teams);
    devices.push_back(noOutputs);
    makePriority({ desk });

    service->chooseOutput("BlackHole2ch_UID");
    EXPECT_EQ(service->outputUID(), "BlackHole2ch_UID");
    // Each refusal must leave the earlier choice in place instead of clearing it.
    for (const char* refused : { "teams-audio", "virtual-input", "usb-unknown" }) {
        service->chooseOutput(refused);
        EXPECT_EQ(service->outputUID(), "BlackHole2ch_UID") << refused;
    }
    // The empty uid is a valid choice that means no output, so it is not refused like the unknown
    // uid above.
    service->chooseOutput("");
    EXPECT_EQ(service->outputUID(), "");
    EXPECT_EQ(store.string("selectedOutputUID"), "") << "meters only is saved too";

    service->start();
    service->chooseOutput("BlackHole2ch_UID");
    EXPECT_EQ(service->outputUID(), "") << "not while a start is requested";
}

// Clearing the override removes its key from the store instead of saving an empty text, and the
// saved order leads again at once.
TEST_F(SelectionTest, BackToAutomaticClearsTheOverride)
{
    store.setString("manualInputOverrideUID", builtIn.uid);
    makePriority({ desk, builtIn });
    // The built-in microphone is both the override and in the order, but it is listed once, at the
    // front.
    EXPECT_EQ(service->capturePreferenceUIDs(), (std::vector<std::string> { builtIn.uid, desk.uid }));
    service->chooseAutomaticMicrophone();
    EXPECT_FALSE(store.contains("manualInputOverrideUID"));
    EXPECT_EQ(service->manualInputOverrideUID(), "");
    EXPECT_TRUE(recorded("AUTOMATIC_INPUT_SELECTED"));
    EXPECT_EQ(service->inputUID(), desk.uid) << "idle: the first present microphone of the order";
    EXPECT_EQ(service->switchingStatus(), "Automatic priority · press Start");
}

// Every text of the switching status outside the safety fallback; the
// fallback's own texts are checked where it runs.
TEST_F(SelectionTest, EverySwitchingStatusText)
{
    // Describes what is saved and connected before the service is made; act then brings the
    // service to the state whose text is expected.
    struct Case {
        const char* text;
        CaptureSelectionMode mode;
        const char* manual; // saved override, priority mode
        bool smart;
        bool headsetAtStart;
        std::function<void()> act;
    };
    const auto priority = CaptureSelectionMode::priority;
    const auto selected = CaptureSelectionMode::selectedDevice;
    const auto idle = [] {};
    const auto requested = [this] { service->start(); };
    const auto live = [this] { startLiveWhenSettled(); };
    // Plugged just before the start, so not ready when capture begins.
    const auto liveBeforeHeadsetReady = [this] {
        // The two seconds settle the desk microphone but not the headset plugged after them, so
        // capture opens on the desk microphone while the override waits.
        advance(2);
        plug(headset);
        service->start();
        openLive();
    };
    const std::vector<Case> cases {
        { "Automatic priority · press Start", priority, "", false, false, idle },
        { "Automatic priority · waiting for microphone audio", priority, "", false, false, requested },
        { "Using Desk Mic · automatic priority", priority, "", false, false, live },
        { "Using Desk Mic · USB Headset will retry", priority, "", false, true,
            [this] {
                advance(2);
                service->start();
                // The headset is opened first and fails with an input error. Unlike the output
                // error in the retry test, this passes over the microphone, so the next start is
                // for the desk microphone.
                worker->completeStart("Microphone could not be opened", "input.open");
                queue.runPending(); // the refresh posted after the failure
                openLive();
            } },
        { "Manual: USB Headset · press Start", priority, "usb-headset", false, true, idle },
        { "Manual: USB Headset · waiting for usable microphone audio", priority, "usb-headset", false, true,
            requested },
        { "Using USB Headset · manual override", priority, "usb-headset", false, true, live },
        { "Using Desk Mic · fallback; return to USB Headset when ready", priority, "usb-headset", false, false,
            liveBeforeHeadsetReady },
        { "Smart Switching is off · built-in safety fallback on", selected, "", false, false, idle },
        { "Smart Switching is ready · press Start", selected, "", true, false, idle },
        { "Waiting for a configured microphone", selected, "", true, false, requested },
        { "Using Desk Mic", selected, "", true, false, live },
        { "Automatic switching paused · manual microphone", selected, "", true, false,
            [this] { service->chooseMicrophone(builtIn.uid); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        // Saved in both modes, so the selected-device texts are also shown not to depend on a
        // priority order being there.
        saveOrder({ headset, desk, builtIn });
        if (c.headsetAtStart) {
            plug(headset);
        }
        // An empty text stands for no override, and the key is then not written at all.
        if (*c.manual) {
            store.setString("manualInputOverrideUID", c.manual);
        }
        if (c.smart) {
            store.setBool("smartEnabled", true);
            store.setString("smartPreferredUID", desk.uid);
            store.setString("smartFallbackUID", builtIn.uid);
        }
        // Made only after the store and the devices are prepared, so that the service starts out
        // with them.
        make(c.mode);
        c.act();
        EXPECT_EQ(service->switchingStatus(), c.text);
    }
}

} // namespace
} // namespace ov::testing
