// What construction loads, the settings setters and the event context.

#include "AudioServiceFixture.h"

#include "PreferredMicrophone.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ov::testing {
namespace {

// Builds the service without a preferences store, so each value comes from a default or from the
// connected devices.
TEST_F(AudioServiceTest, WithoutAStoreEveryDefaultApplies)
{
    defaultInput = builtIn.id;
    make(CaptureSelectionMode::priority, false);
    EXPECT_EQ(service->manualInputOverrideUID(), "");
    EXPECT_EQ(service->processingMode(), ProcessingMode::alwaysOn);
    EXPECT_EQ(service->holdTriggers().size(), 3u);
    EXPECT_EQ(service->processedName(), "Orvane");
    EXPECT_EQ(service->appearance(), "system");
    EXPECT_TRUE(service->noiseReduction());
    EXPECT_TRUE(service->automaticLeveling());
    EXPECT_EQ(service->inputUID(), builtIn.uid) << "the system's default input";
    EXPECT_EQ(service->outputUID(), "BlackHole2ch_UID");
    EXPECT_FALSE(service->smart().enabled);
    EXPECT_EQ(service->smart().preferredUID, builtIn.uid);
    EXPECT_EQ(service->smart().fallbackUID, "") << "the only built-in microphone is the input";
    EXPECT_EQ(service->status(), "Stopped");
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::inactive);
    // The worker receives both processing switches during construction, even with nothing saved.
    // No route is opened by this, as the empty start list shows.
    EXPECT_EQ(worker->processingCalls.back(), std::make_pair(true, true));
    EXPECT_TRUE(worker->hasReportHandler());
    EXPECT_TRUE(worker->starts.empty());
}

// The service's first writes (the appearance at construction) never land
// on a settings file that did not load: it is moved aside whole and the
// event log says where and why, once.
TEST_F(AudioServiceTest, ADamagedSettingsFileIsKeptAsideAndReported)
{
    // mkdtemp() writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/orvane-service-defaults-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path folder = pattern;
    const std::filesystem::path file = folder / "defaults.json";
    // Cut off in the middle of a key, so the text cannot be parsed as JSON.
    const std::string damaged = R"({"format":"orvane.defaults","version":1,"values":{"appearance":{"ty)";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the defaults open the file.
    std::ofstream(file) << damaged;
    {
        FileUserDefaults defaults(file);
        AudioService::Parameters p = parameters(CaptureSelectionMode::priority, false, true);
        // The service gets only a pointer to these defaults. It is therefore destroyed inside the
        // block, before they go out of scope.
        p.preferences = &defaults;
        service = std::make_unique<AudioService>(std::move(p));
        EXPECT_EQ(defaults.string("appearance"), "system") << "written after the file was moved aside";
        service.reset();
    }
    std::vector<RecordedEvent> kept;
    for (const RecordedEvent& event : events.records()) {
        if (event.event == "SETTINGS_FILE_KEPT") {
            kept.push_back(event);
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    const std::filesystem::path keptFile = kept[0].fields.at("file");
    EXPECT_EQ(keptFile.parent_path(), folder);
    EXPECT_FALSE(kept[0].fields.at("reason").empty());
    std::ifstream in(keptFile);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string keptText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kept file must match byte for byte, so that nothing the user had saved is lost.
    EXPECT_EQ(keptText, damaged);
    std::filesystem::remove_all(folder);
}

// Mixes valid, unusual and unreadable values to show how each is treated on loading: kept,
// converted, ignored or rebuilt.
TEST_F(AudioServiceTest, SavedSettingsLoad)
{
    store.setString("processingMode", "PushToProcess");
    store.setString("selectedOutputUID", "");
    // A microphone that is not connected stays selected, which lets the service wait for it
    // instead of silently taking another.
    store.setString("selectedInputUID", "not-present");
    store.setString("manualInputOverrideUID", desk.uid);
    // Longer than the 48 scalars that renaming allows, yet loaded whole: the limit is applied by
    // renameProcessed(), not on loading.
    store.setString("processedName", std::string(60, 'n'));
    store.setString("appearance", "dark");
    // Saved as text. It is understood as true and then stored again as a Boolean, as checked
    // below.
    store.setString("noiseReduction", "yes");
    store.setBool("automaticLeveling", false);
    store.setString("smartPreferredUID", "AppleUSBAudioEngine:RØDE:RØDE NT-USB+:1234");
    store.setData("preferredMicrophoneOrder", Data{'n', 'o', 't'});
    make(CaptureSelectionMode::selectedDevice);
    EXPECT_EQ(service->processingMode(), ProcessingMode::alwaysOn) << "only the exact word counts";
    EXPECT_EQ(service->outputUID(), "") << "a stored empty output means meters only";
    EXPECT_EQ(service->inputUID(), "not-present");
    EXPECT_EQ(service->manualInputOverrideUID(), "") << "no override in selected-device mode";
    EXPECT_EQ(service->processedName().size(), 60u);
    EXPECT_EQ(store.string("appearance"), "dark");
    EXPECT_TRUE(service->noiseReduction());
    EXPECT_FALSE(service->automaticLeveling());
    EXPECT_EQ(store.boolean("noiseReduction"), true) << "written back as a Boolean";
    EXPECT_EQ(service->smart().fallbackUID, builtIn.uid);
    // The unreadable order is rebuilt from the role slots and written back.
    EXPECT_EQ(service->priorityProfile().rodeUID, "AppleUSBAudioEngine:RØDE:RØDE NT-USB+:1234");
    EXPECT_EQ(store.string("priorityBuiltInUID"), builtIn.uid);
    const auto order = PreferredMicrophone::decodeList(*store.data("preferredMicrophoneOrder"));
    ASSERT_TRUE(order);
    // The preferred slot comes first. Its device is not connected, so the entry gets a general
    // name, while the built-in microphone keeps its real one.
    ASSERT_EQ(order->size(), 2u);
    EXPECT_EQ((*order)[0].name, "Saved microphone");
    EXPECT_EQ((*order)[1].name, builtIn.name);
}

TEST_F(AudioServiceTest, TheLoopbackIsChosenOnlyWhenItCanRoute)
{
    // Index 2 is the loopback. It is still listed but not alive, so the default output falls back
    // to empty, which means meters only.
    devices[2].alive = false;
    make(CaptureSelectionMode::priority, false);
    EXPECT_EQ(service->outputUID(), "");
}

TEST_F(AudioServiceTest, EveryEventCarriesTheContextAndPrintsUnderDiagnostics)
{
    make();
    const auto created = events.last("SERVICE_CREATED");
    ASSERT_TRUE(created);
    // Pins the size of the shared context. Adding or removing a context field means changing this
    // number too.
    EXPECT_EQ(created->fields.size(), 23u);
    EXPECT_EQ(created->fields.at("source"), "AudioService");
    EXPECT_EQ(created->fields.at("trigger"), std::string(AudioService::initTrigger));
    EXPECT_EQ(created->fields.at("frames"), "0");
    // An unset UID is written as a word rather than left empty.
    EXPECT_EQ(created->fields.at("safetyFallbackOriginUID"), "none");
    EXPECT_EQ(created->fields.at("safetyFallbackTargetUID"), "none");
    EXPECT_EQ(created->fields.at("priorityMode"), "false");
    EXPECT_EQ(created->fields.at("inputUID"), desk.uid);
    EXPECT_TRUE(lines.empty());

    // Recording does not depend on this flag, but printing does: the creation event above was
    // recorded without a line.
    diagnostics = true;
    host = 2000.5;
    service->setBypass(false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "EVENT 2000.5 BYPASS false");
    // A whole number, chosen to show that the printed time keeps one decimal: 3000 becomes 3000.0.
    host = 3000;
    service->noteWindowHidden("window.closed");
    EXPECT_EQ(lines.back(), "EVENT 3000.0 WINDOW_VISIBILITY");
    EXPECT_EQ(events.last("WINDOW_VISIBILITY")->fields.at("trigger"), "window.closed");
}

TEST_F(AudioServiceTest, BypassAlwaysRecordsAndRestoreSetsEverySwitch)
{
    make();
    // Gives the restore something to change. Leveling is left on.
    service->setNoiseReduction(false);
    service->setBypass(true);
    service->setBypass(true);
    EXPECT_EQ(events.count("BYPASS true"), 2u);
    EXPECT_EQ(worker->bypassCalls, (std::vector<bool>{true, true}));
    worker->processingCalls.clear();
    service->restoreApprovedSound();
    EXPECT_FALSE(service->bypass());
    EXPECT_EQ(events.records().back().event, "BYPASS false");
    // One call for each switch, carrying both values. Noise reduction goes back on first; the
    // other order would have shown false and true in the first pair.
    EXPECT_EQ(worker->processingCalls,
              (std::vector<std::pair<bool, bool>>{{true, true}, {true, true}}));
    EXPECT_EQ(store.boolean("noiseReduction"), true);
}

TEST_F(AudioServiceTest, RenameKeepsFortyEightCleanScalars)
{
    make();
    // The cut comes before the final trim. In the fourth row, 46 letters and two spaces fill the
    // 48 places, and trimming then leaves 46. Control and format characters are removed, not
    // replaced, so the zero-width space leaves two ordinary spaces behind.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"   ", "Orvane"},
        {std::string(60, 'a'), std::string(48, 'a')},
        {"Desk\tVoice\n", "DeskVoice"},
        {std::string(46, 'b') + "  cut", std::string(46, 'b')},
        {"  Studio  ", "Studio"},
        {"Mic \xE2\x80\x8B One", "Mic  One"},                    // a zero-width space is a format character
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}, // two scalars
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        service->renameProcessed(given);
        EXPECT_EQ(service->processedName(), expected);
        EXPECT_EQ(store.string("processedName"), expected);
    }
    // 47 letters and an emoji of two scalars make 49. The base emoji takes the last place and its
    // skin tone is dropped, so the count is neither in bytes nor in visible characters.
    service->renameProcessed(std::string(47, 'c') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_EQ(service->processedName(), std::string(47, 'c') + "\xF0\x9F\x91\x8D") << "each scalar counts";
}

} // namespace
} // namespace ov::testing
