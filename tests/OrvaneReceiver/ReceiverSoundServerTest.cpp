// The receiver program end to end on the private sound server of
// scripts/pulse-test-server: noise played into the loopback's sink while
// the same samples stream to the receiver as processed-output records, as
// the application delivers them.

#include "ChildProcess.h"
#include "Clocks.h"
#include "PulseAudioSystem.h"
#include "PulseTestServer.h"
#include "TimedAudioBlock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace ov {
namespace {

using test::ChildProcess;

const std::string kProgram = ORVANE_BINARY_DIR "/bin/OrvaneReceiver";

std::optional<AudioObjectID> deviceWithUID(AudioSystem& system, const std::string& uid)
{
    std::vector<AudioObjectID> devices;
    system.readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, devices);
    for (const AudioObjectID device : devices) {
        std::string deviceUID;
        if (system.readString(device, { AudioSelector::deviceUID }, deviceUID) == kOVStatusNoError
            && deviceUID == uid)
            return device;
    }
    return std::nullopt;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(written));
    }
    return true;
}

// Plays silence into the loopback, then, once asked, the noise: as the
// application's route does, whose output already runs when a check starts.
struct Player {
    std::vector<float> noise;
    std::size_t next = 0;
    std::atomic<bool> playNoise { false };
    // The host time just before the noise's first chunk went to the server.
    std::atomic<double> noiseStart { 0 };
    // Underruns of this stream while the noise played (its clock jumps):
    // the noise then falls behind its records, as a machine too loaded to
    // feed the stream would make it.
    std::atomic<int> underruns { 0 };
    double expected = 0;

    static void render(void* context, const AudioTimeStamp& time, std::uint32_t frames,
                       std::span<AudioChannelBuffer> buffers)
    {
        auto& self = *static_cast<Player*>(context);
        const bool playing = self.playNoise.load();
        if (playing && self.next == 0)
            self.noiseStart.store(uptimeSeconds());
        else if (playing && self.next < self.noise.size() && std::abs(time.hostSeconds - self.expected) > 1e-3)
            ++self.underruns;
        self.expected = time.hostSeconds + frames / 48000.0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            float x = 0;
            if (playing && self.next < self.noise.size())
                x = self.noise[self.next++];
            for (AudioChannelBuffer& buffer : buffers)
                buffer.data[i] = x;
        }
    }
};

TEST(ReceiverSoundServer, VerifiesNoisePlayedIntoTheLoopbackEndToEnd)
{
    std::string whyNot;
    if (!test::PulseTestServer::testServer(whyNot))
        GTEST_SKIP() << "needs the sound server of scripts/pulse-test-server: " << whyNot;
    ov_status status = 0;
    const auto system = PulseAudioSystem::connect({}, status);
    ASSERT_TRUE(system);
    const auto loopback = deviceWithUID(*system, "BlackHole2ch_UID");
    ASSERT_TRUE(loopback);

    Player player;
    std::mt19937 random(23);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    float y = 0;
    player.noise.resize(5 * 48000);
    for (float& x : player.noise) {
        y = 0.85f * y + 0.15f * uniform(random);
        x = 0.5f * y;
    }
    StreamRequest request;
    request.device = *loopback;
    request.direction = StreamDirection::output;
    request.context = &player;
    request.onOutput = Player::render;
    const auto output = system->openStream(request, status);
    ASSERT_TRUE(output) << status;
    ASSERT_EQ(output->start(), 0);
    // A null sink takes a new client's latency only at the end of its idle
    // block (up to 2 s); until then its monitor delivers whole blocks, and
    // a capture anchored on them is stamped hundreds of milliseconds early.
    // The application's route plays long before a check starts: so does
    // this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    ChildProcess receiver(kProgram, { "--seconds", "8" }, ChildProcess::Input::pipe);
    ASSERT_TRUE(receiver.started());
    ASSERT_TRUE(receiver.lines.waitFor("READY ", 15)) << receiver.standardError();
    player.playNoise = true;
    while (player.noiseStart.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The same samples as 480-sample records, gapless from that time on.
    const double start = player.noiseStart.load();
    for (std::size_t at = 0; at < player.noise.size(); at += 480) {
        const auto record = TimedAudioBlock::encode(TimedAudioBlock::processedOutput, start + double(at) / 48000,
                                                    std::span(player.noise).subspan(at, 480));
        ASSERT_TRUE(writeAll(receiver.inputFd(), record));
    }
    ASSERT_TRUE(receiver.lines.waitFor("CAPTURED", 15));
    receiver.closeInput();
    EXPECT_EQ(receiver.wait(), 0);
    output->stop();

    const auto line = receiver.lines.waitFor("RESULT ", 0);
    ASSERT_TRUE(line);
    const auto result = nlohmann::json::parse(line->substr(7));
    EXPECT_EQ(result["waveformVerified"], true) << *line << "\nplayer underruns: " << player.underruns;
    const auto& match = result["processedWaveformMatch"];
    ASSERT_TRUE(match.is_object()) << *line << receiver.standardError();
    EXPECT_GE(match["correlation"].get<double>(), 0.85);
    EXPECT_GE(match["delayMS"].get<double>(), 0);
    EXPECT_LT(match["delayMS"].get<double>(), 500);
    EXPECT_EQ(result["droppedSamples"], 0);
    EXPECT_EQ(receiver.standardError(), "");
    RecordProperty("processedWaveformMatch", match.dump());
}

} // namespace
} // namespace ov
