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

std::vector<float> decodeFirstChannel(const std::filesystem::path& path, double rate)
{
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw FixtureError(path.string() + ": cannot be read as a sound file (" + sf_strerror(nullptr) + ")");
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1)
        throw FixtureError(path.string() + ": holds no audio");
    std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), info.frames);
    std::vector<float> first(static_cast<std::size_t>(read));
    for (sf_count_t i = 0; i < read; ++i)
        first[std::size_t(i)] = interleaved[std::size_t(i) * std::size_t(info.channels)];
    if (first.empty())
        throw FixtureError(path.string() + ": holds no audio");
    if (double(info.samplerate) == rate)
        return first;
    // Linear interpolation is enough for a test signal; the engine's own
    // converter is what gets measured.
    const double step = double(info.samplerate) / rate;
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
        recording_ = decodeFirstChannel(signal.path, rate);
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
