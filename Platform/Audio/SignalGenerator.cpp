#include "SignalGenerator.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace ov {

namespace {

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// A test signal longer than this is a damaged or hostile header rather than
// a recording: 2^24 frames is almost six minutes at 48 kHz and 64 MiB of
// floats, both before and after resampling.
constexpr sf_count_t kMaximumFrames = sf_count_t(1) << 24;

std::vector<float> decodeFirstChannel(const SimulatedSignal& signal, double rate)
{
    const std::filesystem::path& path = signal.path;
    const std::string name = signal.pathField.empty() ? path.string() : signal.pathField + ": " + path.string();
    const int fd = openFixtureFile(path, signal.pathField);
    SF_INFO info {};
    // libsndfile closes the descriptor with the file, also when the open fails.
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file)
        throw FixtureError(name + ": cannot be read as a sound file (" + sf_strerror(nullptr) + ")");
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1)
        throw FixtureError(name + ": holds no audio");
    // The header's frame count is not trusted for an allocation.
    if (info.frames > kMaximumFrames)
        throw FixtureError(name + ": announces " + std::to_string(info.frames) + " frames, more than the "
            + std::to_string(kMaximumFrames) + " a signal may have");
    const double step = double(info.samplerate) / rate;
    if (double(info.frames) / step > double(kMaximumFrames))
        throw FixtureError(name + ": would last more than " + std::to_string(kMaximumFrames)
            + " frames at the device's rate");
    // Read in blocks, keeping the first channel, so that the memory taken
    // follows the audio that is really there.
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(info.channels));
    std::vector<float> first;
    while (sf_count_t(first.size()) < info.frames) {
        const sf_count_t read = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (read <= 0)
            break;
        for (sf_count_t i = 0; i < read && sf_count_t(first.size()) < info.frames; ++i)
            first.push_back(block[std::size_t(i) * std::size_t(info.channels)]);
    }
    if (first.empty())
        throw FixtureError(name + ": holds no audio");
    if (double(info.samplerate) == rate)
        return first;
    // Linear interpolation is enough for a test signal; the engine's own
    // converter is what gets measured.
    const auto frames = std::size_t(double(first.size()) / step);
    std::vector<float> resampled(std::max<std::size_t>(frames, 1));
    for (std::size_t i = 0; i < resampled.size(); ++i) {
        const double position = double(i) * step;
        const auto index = std::size_t(position);
        const double fraction = position - double(index);
        const float a = first[std::min(index, first.size() - 1)];
        const float b = first[std::min(index + 1, first.size() - 1)];
        resampled[i] = float(a + (b - a) * fraction);
    }
    return resampled;
}

} // namespace

SignalGenerator::SignalGenerator(const SimulatedSignal& signal, double rate)
    : kind_(signal.kind)
    , level_(float(signal.level))
    , noiseState_(signal.seed != 0 ? signal.seed : 1)
{
    if (kind_ == SimulatedSignal::Kind::sine)
        phaseStep_ = signal.frequency / rate;
    if (kind_ == SimulatedSignal::Kind::wav)
        recording_ = decodeFirstChannel(signal, rate);
}

void SignalGenerator::fill(float* destination, std::uint32_t frames) noexcept
{
    switch (kind_) {
    case SimulatedSignal::Kind::silence:
        std::fill(destination, destination + frames, 0.0f);
        return;
    case SimulatedSignal::Kind::constant:
        std::fill(destination, destination + frames, level_);
        return;
    case SimulatedSignal::Kind::sine:
        for (std::uint32_t i = 0; i < frames; ++i) {
            destination[i] = level_ * float(std::sin(2 * std::numbers::pi * phase_));
            phase_ += phaseStep_;
            phase_ -= std::floor(phase_);
        }
        return;
    case SimulatedSignal::Kind::noise:
        for (std::uint32_t i = 0; i < frames; ++i) {
            // xorshift32: cheap, deterministic for a given seed.
            noiseState_ ^= noiseState_ << 13;
            noiseState_ ^= noiseState_ >> 17;
            noiseState_ ^= noiseState_ << 5;
            const float unit = float(noiseState_) / 4294967295.0f * 2.0f - 1.0f;
            destination[i] = level_ * unit;
        }
        return;
    case SimulatedSignal::Kind::wav:
        for (std::uint32_t i = 0; i < frames; ++i) {
            destination[i] = level_ * recording_[position_];
            position_ = (position_ + 1) % recording_.size();
        }
        return;
    }
}

} // namespace ov
