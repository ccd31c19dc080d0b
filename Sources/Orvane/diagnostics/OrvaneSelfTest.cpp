/*
 * Drives the processing classes and the bridge's C functions with generated signals and compares
 * what comes back with fixed limits. A check reports a broken expectation by throwing, which skips
 * the checks after it; run turns the exception into the FAIL line and the result 1. Within a check
 * the order of steps matters, because the leveler, the rings and the processors carry their state
 * from one step to the next. The benchmark's timing and attenuation figures are only printed, so a
 * slow machine does not fail the run.
 */
#include "OrvaneSelfTest.h"

#include "BridgeHandles.h"
#include "Clocks.h"
#include "LineWriter.h"
#include "MonoConverter.h"
#include "NumberFormat.h"
#include "RouteError.h"
#include "SpeechLeveler.h"
#include "VerificationError.h"
#include "VoiceProcessor.h"
#include "WaveformAnalysis.h"
#include "ov_bridge.h"

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sched.h>
#include <thread>
#include <vector>

namespace ov::OrvaneSelfTest {

namespace {

constexpr double engineRate = 48000.0;
constexpr std::size_t frame = VoiceProcessor::frameSamples;
// The limiter's output ceiling (about -1 dBFS).
constexpr double ceiling = 0.891;
constexpr double twoPi = 2.0 * std::numbers::pi;

// The finite test is needed beside the limit, since a NaN compares false with everything and would
// pass the comparison alone. An empty span counts as within the ceiling, so a caller that needs a
// certain amount of output must test the size itself.
bool withinCeiling(std::span<const float> samples)
{
    for (float x : samples)
        if (!std::isfinite(x) || double(std::fabs(x)) > ceiling)
            return false;
    return true;
}

// Three partials of a voiced vowel at 130, 710 and 1900 Hz.
std::vector<float> probe(std::size_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / engineRate;
        // The three weights add up to 0.54, so the probe stays below 0.54 times the amplitude and
        // does not clip on its own.
        const double sum = 0.34 * std::sin(twoPi * 130 * t) + 0.15 * std::sin(twoPi * 710 * t)
            + 0.05 * std::sin(twoPi * 1900 * t);
        samples[i] = amplitude * float(sum);
    }
    return samples;
}

// The next seeded uniform value in -1...1 of a 64-bit linear congruential
// generator.
double seededNoise(std::uint64_t& state)
{
    // Unsigned overflow wraps modulo 2^64, which is the generator's modulus. The caller keeps the
    // state, so the same starting value gives the same sequence again.
    state = state * 6364136223846793005ull + 1;
    // Only the top 24 bits are used. Scaled by 2^-24 they give 0 up to just below 1, so the result
    // runs from -1 up to just below 1.
    const double u = double(state >> 40) * 0x1p-24;
    return 2.0 * u - 1.0;
}

// The span must not be empty: the mean of no samples would be 0/0, a NaN.
float frameRMS(std::span<const float> samples)
{
    float sum = 0;
    for (float x : samples)
        sum += x * x;
    return std::sqrt(sum / float(samples.size()));
}

// For amplitudes, not energies: 0.1 gives -20 dB. Zero gives minus infinity.
double decibels(double linear) { return 20.0 * std::log10(linear); }

// Uses three processors because each keeps state between frames. The first two must start equally
// fresh for their outputs to be comparable, and the third meets the malformed frame without any
// earlier signal.
void processorChecks()
{
    auto first = VoiceProcessor::create();
    auto second = VoiceProcessor::create();
    auto third = VoiceProcessor::create();
    if (!first || !second || !third)
        throw Failure("RNNoise init");

    // 11,520 samples are exactly 24 frames of 480, so no partial frame is left over and the output
    // must be as long as the input.
    const std::vector<float> x = probe(11520, 1.0f);
    const std::vector<float> whole = first->processFrames(x);
    if (whole.size() != 11520 || first->framesProcessed() != 24)
        throw Failure("24-frame count");
    if (!withinCeiling(whole))
        throw Failure("finite / limiter ceiling");

    // The engine's own path, in chunks that never line up with frames.
    constexpr std::array<std::size_t, 6> chunks{1, 127, 481, 73, 1024, 319};
    // Collects what the callback hands out, however many samples each call delivers, so that it
    // can be compared with the whole-frame result.
    std::vector<float> streamed;
    streamed.reserve(whole.size());
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < x.size(); ++k) {
        // One cycle of chunk sizes adds up to 2025 samples. Five cycles cover 10,125, the next
        // four chunks another 682, and the chunk of 1024 is then cut to the last 713.
        const std::size_t n = std::min(chunks[k % chunks.size()], x.size() - offset);
        second->process(std::span<const float>(x.data() + offset, n),
                        [&](std::span<const float> out) { streamed.insert(streamed.end(), out.begin(), out.end()); });
        offset += n;
    }
    // Compares length and exact sample values without a tolerance, so a lost, repeated or slightly
    // different sample fails. This requires the processor to be deterministic from a fresh start.
    if (streamed != whole)
        throw Failure("Arbitrary callback framing must preserve every sample");

    // One frame with a NaN, both infinities and two samples far beyond full scale, the rest zero.
    // The output has to be finite and under the ceiling all the same.
    std::vector<float> hostile(frame, 0.0f);
    hostile[0] = std::numeric_limits<float>::quiet_NaN();
    hostile[1] = std::numeric_limits<float>::infinity();
    hostile[2] = -std::numeric_limits<float>::infinity();
    hostile[3] = 12.0f;
    hostile[4] = -12.0f;
    if (!withinCeiling(third->processFrames(hostile)))
        throw Failure("nonfinite input sanitation");

    writeStdoutLine(
        "PASS 24 RNNoise frames / 11,520 samples, finite values, ceiling, and bit-identical arbitrary chunk sizes");
}

// A single leveler goes through all phases, so each phase starts from the gain the one before it
// left. Reordering the phases or changing their lengths changes what the later limits mean. The
// output array holds only the latest frame, which is why the levels are measured right after each
// loop.
void levelerChecks()
{
    SpeechLeveler leveler;
    std::array<float, frame> tone{};
    std::array<float, frame> output{};
    // A 1 kHz tone that repeats exactly every 480 samples; the constant is
    // the single-precision value just below pi.
    auto level = [&](float amplitude, float probability, bool bypass = false) {
        for (std::size_t k = 0; k < frame; ++k)
            tone[k] = amplitude * std::sin(float(k) * 3.1415925f / 24.0f);
        leveler.process(tone, tone, probability, bypass, true, output);
    };

    // 400 frames of 480 samples are 4 s, long enough for a wrongly rising gain to show. The gain
    // has to be exactly 0 dB afterwards.
    for (int i = 0; i < 400; ++i)
        level(0.0005f, 0.0f);
    if (leveler.gainDB() != 0.0f)
        throw Failure("Noise with zero speech probability must not raise gain");

    // Follows the largest change of gain between neighbouring frames, in either direction, while
    // the quiet speech is lifted.
    float largestStep = 0;
    float previous = leveler.gainDB();
    // 800 frames are 8 s. At 3 dB per second the full lift of 15.563 dB takes about 5.2 s, so the
    // gain has time to settle before it is read.
    for (int i = 0; i < 800; ++i) {
        level(0.025f, 0.95f);
        largestStep = std::max(largestStep, std::fabs(leveler.gainDB() - previous));
        previous = leveler.gainDB();
    }
    const float settled = leveler.gainDB();
    const float quietRMS = frameRMS(output);

    // 12 frames of 10 ms make the 120 ms gap. The gain is compared exactly, so even a slight decay
    // during the gap fails.
    for (int i = 0; i < 12; ++i)
        level(0.001f, 0.0f);
    if (leveler.gainDB() != settled)
        throw Failure("120 ms word gap must hold gain");

    // Continues the same silence, so 413 frames without speech have passed by the time the level
    // is measured.
    for (int i = 0; i < 401; ++i)
        level(0.001f, 0.0f);
    const float silenceRMS = frameRMS(output);
    // A tone of amplitude 0.001 has an RMS of 0.000707. The limit lies about 0.01 dB above that,
    // so practically none of the earlier lift may remain.
    if (silenceRMS > 0.000708f)
        throw Failure("Silence must not inherit amplified speech gain");

    for (int i = 0; i < 800; ++i)
        level(0.7f, 0.95f);
    const float loudRMS = frameRMS(output);

    // 3 dB per second at 100 frames a second, and at most the 15.563 dB lift.
    if (largestStep > 0.0301f || settled > 15.564f)
        throw Failure("Bounded speech gain / slew");
    // The two inputs, 0.025 and 0.7, are about 29 dB apart. After levelling less than 2.5 dB of
    // that may be left.
    if (std::fabs(decibels(loudRMS / quietRMS)) >= 2.5)
        throw Failure("Settled quiet/loud synthetic speech level stability");

    // The input peaks at ten times full scale with bypass on. Only the fifth frame is examined, as
    // each call overwrites the output.
    for (int i = 0; i < 5; ++i)
        level(10.0f, 0.95f, true);
    if (!withinCeiling(output))
        throw Failure("Overload ceiling also applies in bypass");

    writeStdoutLine("PASS leveler with controlled speech probabilities: quiet " + fixed(decibels(quietRMS), 2)
                    + " dBFS, loud " + fixed(decibels(loudRMS), 2) + " dBFS, silence " + fixed(decibels(silenceRMS), 2)
                    + " dBFS, lift ≤3 dB/s; 120 ms gap hold");
}

void ringChecks()
{
    // An odd capacity that is not a multiple of the 13-sample rounds, so the wrap falls at
    // changing places within a round.
    RingHandle ring(ov_ring_create(17));
    if (!ring)
        throw Failure("ring allocation");
    std::array<float, 32> buffer{};
    // 13 of 17 slots per round: the indices wrap many times.
    for (int r = 0; r < 1000; ++r) {
        // Numbers the samples through all rounds, up to 12,999. Every value is distinct and exact
        // as a float, so a stale or misplaced sample cannot pass as the right one.
        std::array<float, 13> values{};
        for (int k = 0; k < 13; ++k)
            values[std::size_t(k)] = float(13 * r + k);
        // Each round reads all it wrote, so the ring is empty here and has to accept all 13
        // samples.
        if (ov_ring_write(ring.get(), values.data(), 13) != 13)
            throw Failure("ring write");
        if (ov_ring_read(ring.get(), buffer.data(), 13) != 13
            || !std::equal(values.begin(), values.end(), buffer.begin()))
            throw Failure("ring wrap FIFO");
    }
    std::array<float, 32> ones{};
    ones.fill(1.0f);
    // Offers 32 samples to an empty ring of 17: 17 stay queued and 15 count as dropped. The rounds
    // before were accepted in full and so add nothing to the dropped count.
    ov_ring_write(ring.get(), ones.data(), 32);
    if (ov_ring_count(ring.get()) != 17 || ov_ring_dropped(ring.get()) != 15)
        throw Failure("bounded overflow accounting");
    // Trimming to 4 returns the number discarded: 17 - 4 = 13.
    if (ov_ring_trim(ring.get(), 4) != 13)
        throw Failure("consumer backlog trim");
    // Asks for more than the 4 samples left, which must simply empty the ring.
    ov_ring_read(ring.get(), buffer.data(), 32);
    if (ov_ring_count(ring.get()) != 0)
        throw Failure("ring empty");

    if (const std::int32_t r = ov_bridge_buffer_self_test(); r != 0)
        throw Failure("Actual render consumer prime/underflow/recovery/latency trim (" + decimal(r) + ")");
    if (ov_bridge_quality_self_test() != 0)
        throw Failure("Actual render gap/recovery/channel continuity");

    // A fresh ring for one writing and one reading thread. It is far smaller than the number of
    // samples sent, so both sides work on it at the same time.
    RingHandle shared(ov_ring_create(4096));
    if (!shared)
        throw Failure("concurrent ring");
    // Below 2^24, so each counter value is exact as a float and the reader can test the order by
    // equality.
    constexpr std::uint32_t total = 300000;
    // The thread borrows the raw pointer, so the handle must outlive it; that is why the join
    // comes before the reset.
    std::thread producer([ring = shared.get()] {
        for (std::uint32_t i = 0; i < total; ++i) {
            const float value = float(i);
            // A full ring takes nothing, so the same value is offered again until it fits. No
            // value is skipped, and the reader can count on all 300,000.
            while (ov_ring_write(ring, &value, 1) != 1)
                sched_yield();
        }
    });
    bool ordered = true;
    for (std::uint32_t i = 0; i < total; ++i) {
        float value = 0;
        while (ov_ring_read(shared.get(), &value, 1) != 1)
            sched_yield();
        // Only notes a mismatch and keeps reading. Throwing here would destroy a thread that has
        // not been joined, which terminates the program, and the producer needs a reader to
        // finish.
        ordered = ordered && value == float(i);
    }
    producer.join();
    shared.reset();
    if (!ordered)
        throw Failure("concurrent SPSC ordering");

    writeStdoutLine("PASS ring wrap, overflow, 300,000 concurrent samples, render priming, underrun recovery, backlog "
                    "trim and 120 s clock drift simulations at ±1000 ppm");
}

// Sends 2 s of a 233 Hz tone from each device rate to 48 kHz and straight back. Both converters
// are new for each rate, so no filter state passes from one rate to the next.
void converterChecks()
{
    constexpr std::array<double, 6> rates{8000, 16000, 44100, 48000, 96000, 192000};
    constexpr std::array<std::size_t, 4> blocks{127, 511, 1003, 73};
    for (const double rate : rates) {
        MonoConverter up(rate, engineRate);
        MonoConverter down(engineRate, rate);
        const auto total = static_cast<std::size_t>(2 * rate);
        std::vector<float> block;
        std::uint64_t produced = 0;
        std::uint64_t returned = 0;
        bool finite = true;
        std::size_t n = 0;
        for (std::size_t k = 0; n < total; ++k) {
            // Cycles through uneven block sizes and cuts the last one, so that exactly the planned
            // number of samples goes in.
            block.resize(std::min(blocks[k % blocks.size()], total - n));
            for (float& x : block) {
                // The phase comes from the running sample number n, which continues over block
                // borders, so the tone has no jumps there.
                x = float(0.2 * std::sin(double(n) * twoPi * 233 / rate));
                ++n;
            }
            // convert reports an error as its return value. An error of the inner conversion is
            // thrown from within the callback, while one of the outer conversion is thrown after
            // the call.
            auto failed = up.convert(block, [&](std::span<const float> piece) {
                produced += piece.size();
                for (float x : piece)
                    finite = finite && std::isfinite(x);
                if (auto error = down.convert(piece, [&](std::span<const float> back) { returned += back.size(); }))
                    throw *error;
            });
            if (failed)
                throw *failed;
        }
        // Two seconds at 48 kHz are 96,000 samples, and the 2399 allowed either way are just under
        // 50 ms. The way back may be off by less than 0.1 s: at 44,100 Hz, between 83,790 and
        // 92,610 samples.
        if (!finite || std::llabs(std::int64_t(produced) - 96000) > 2399 || std::fabs(double(returned) / rate - 2) >= 0.1)
            throw Failure(describe(rate) + " Hz streaming duration/finite check: " + decimal(produced) + ", "
                          + decimal(returned));
        const std::string whole = decimal(std::int64_t(rate));
        writeStdoutLine("PASS streaming " + whole + " → 48000 → " + whole + " Hz, irregular blocks: " + decimal(produced)
                        + " DSP / " + decimal(returned) + " returned samples (filter tail retained)");
    }
}

// User plus system time of the whole process, all threads included. Only the difference between
// two calls is meaningful.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void benchmark()
{
    auto processor = VoiceProcessor::create();
    if (!processor)
        throw Failure("benchmark init");
    // All three partials have whole-number frequencies, so they complete whole cycles in one
    // second and the repeated buffer joins without a click.
    const std::vector<float> second = probe(48000, 1.0f);
    const double cpuStart = processorSeconds();
    const double wallStart = uptimeSeconds();
    double slowest = 0;
    for (int i = 0; i < 30; ++i) {
        const double started = uptimeSeconds();
        (void)processor->processFrames(second);
        slowest = std::max(slowest, uptimeSeconds() - started);
    }
    const double wall = uptimeSeconds() - wallStart;
    const double cpu = processorSeconds() - cpuStart;
    // 30 batches of 48,000 samples are 3000 frames of 480. A smaller count would mean the times
    // cover less work than the line claims.
    if (processor->framesProcessed() != 3000)
        throw Failure("benchmark frame count");
    // The percentage divides CPU time by the 30 s of signal: 0.6 s of CPU would print as 2%.
    writeStdoutLine("MEASURED synthetic DSP only: 30.0 s signal in " + fixed(wall, 3) + " s wall / " + fixed(cpu, 3)
                    + " s process CPU; " + fixed(cpu / 30 * 100, 2) + "% of one core at realtime pace; slowest 1 s batch "
                    + fixed(slowest * 1000, 2) + " ms");

    // A new processor, so the tones of the timing run do not influence how the noise is treated.
    auto denoiser = VoiceProcessor::create();
    if (!denoiser)
        throw Failure("noise init");
    // A fixed seed, so every run measures the same noise.
    std::uint64_t state = 1234;
    double inputEnergy = 0;
    double outputEnergy = 0;
    std::vector<float> noise(frame);
    for (int f = 0; f < 600; ++f) {
        for (float& x : noise)
            x = float(seededNoise(state)) * 0.025f;
        const std::vector<float> out = denoiser->processFrames(noise);
        // The frame has already gone through the denoiser at this point; only its energy is left
        // out. 500 of the 600 frames are measured.
        if (f < 100)
            continue; // the first second lets the model settle
        for (float x : noise)
            inputEnergy += double(x * x);
        for (float y : out)
            outputEnergy += double(y * y);
    }
    // The factor is 10 because these are energies. The floor of 1e-30 keeps the figure finite if
    // the output, or the input, is completely silent.
    writeStdoutLine("MEASURED seeded white-noise-only attenuation after 1 s warmup: "
                    + fixed(10 * std::log10(std::max(inputEnergy, 1e-30) / std::max(outputEnergy, 1e-30)), 2)
                    + " dB. This is not speech-preservation or room-noise quality evidence.");
}

// An error's default text: its type and its message as a quoted literal.
std::string described(const char* type, const std::string& message)
{
    std::string quoted;
    for (char c : message) {
        // Escapes quotes, backslashes and line breaks so that the report stays on one line and the
        // end of the message is clear: a message of two lines prints with \n between them.
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    return std::string(type) + "(message: \"" + quoted + "\")";
}

} // namespace

// A check has to throw one of the three types caught below for its failure to become a FAIL line
// and the result 1.
std::int32_t run()
{
    try {
        processorChecks();
        levelerChecks();
        ringChecks();
        converterChecks();
        benchmark();
        WaveformAnalysis::selfTest();
        writeStdoutLine("PASS known-delay waveform comparison / silent-receiver rejection (synthetic fixture)");
        writeStdoutLine("PASS all offline checks. No capture/output device opened. Speech quality, hardware latency and "
                        "other-app reception remain unverified.");
        return 0;
    } catch (const Failure& failure) {
        writeStderrLine("FAIL: " + described("Failure", failure.what()));
    } catch (const VerificationError& error) {
        writeStderrLine("FAIL: " + described("VerificationError", error.message()));
    } catch (const RouteError& error) {
        writeStderrLine("FAIL: " + described("RouteError", error.message()));
    }
    return 1;
}

} // namespace ov::OrvaneSelfTest
