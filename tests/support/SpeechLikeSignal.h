#pragma once
// A deterministic stand-in for a talker in a noisy room, at 48 kHz: phrases
// of voiced syllables (a gliding 100-180 Hz pitch with harmonics up to
// 4 kHz, shaped by the formants of three vowels, under a raised-cosine
// syllable envelope) separated by pauses, plus steady pink-ish noise. The
// clean speech, the noise and a per-sample speech mask are kept apart so a
// test can measure what the chain did to each.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace ov::test {

struct SpeechLikeSignal {
    std::vector<float> speech;
    std::vector<float> noise;
    // True inside a syllable.
    std::vector<bool> voiced;

    std::vector<float> mixed() const
    {
        std::vector<float> out(speech.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = speech[i] + noise[i];
        return out;
    }

    // `seconds` of signal; speech peaks near `speechPeak`, noise RMS is
    // `noiseRMS`.
    static SpeechLikeSignal make(double seconds, float speechPeak, float noiseRMS, std::uint32_t seed = 7)
    {
        constexpr double rate = 48000.0;
        const auto total = static_cast<std::size_t>(seconds * rate);
        SpeechLikeSignal s;
        s.speech.assign(total, 0.0f);
        s.noise.assign(total, 0.0f);
        s.voiced.assign(total, false);

        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        struct Vowel {
            std::array<double, 3> formants;
        };
        const std::array<Vowel, 3> vowels{Vowel{{700.0, 1200.0, 2500.0}}, Vowel{{300.0, 2300.0, 3000.0}},
                                          Vowel{{350.0, 800.0, 2300.0}}};

        std::size_t at = static_cast<std::size_t>(0.5 * rate);
        double phase = 0.0;
        while (at < total) {
            // A phrase of 3 to 8 syllables, then a pause of 0.4 to 1.2 s.
            const int syllables = 3 + static_cast<int>(uniform(random) * 6.0);
            for (int k = 0; k < syllables && at < total; ++k) {
                const auto length = static_cast<std::size_t>((0.12 + 0.14 * uniform(random)) * rate);
                const Vowel& vowel = vowels[static_cast<std::size_t>(uniform(random) * 3.0) % 3];
                const double f0Start = 100.0 + 80.0 * uniform(random);
                const double f0End = f0Start * (0.85 + 0.3 * uniform(random));
                // Harmonic weights follow the pitch every 5 ms; the harmonics
                // themselves come from the recurrence
                // sin(h p) = 2 cos(p) sin((h - 1) p) - sin((h - 2) p).
                std::array<double, 48> weights{};
                int harmonics = 0;
                for (std::size_t i = 0; i < length && at + i < total; ++i) {
                    const double t = static_cast<double>(i) / static_cast<double>(length);
                    const double f0 = f0Start + (f0End - f0Start) * t;
                    if (i % 240 == 0) {
                        harmonics = std::min(static_cast<int>(4000.0 / f0), static_cast<int>(weights.size()) - 1);
                        for (int h = 1; h <= harmonics; ++h) {
                            double weight = 0.0;
                            for (std::size_t n = 0; n < 3; ++n) {
                                const double d = (h * f0 - vowel.formants[n]) / (80.0 + 40.0 * static_cast<double>(n));
                                weight += std::exp(-0.5 * d * d) / static_cast<double>(n + 1);
                            }
                            weights[static_cast<std::size_t>(h)] = (0.05 + weight) / h;
                        }
                    }
                    phase += 2.0 * std::numbers::pi * f0 / rate;
                    const double c = 2.0 * std::cos(phase);
                    double previous = 0.0;
                    double current = std::sin(phase);
                    double v = 0.0;
                    const double* weight = weights.data();
                    for (int h = 1; h <= harmonics; ++h) {
                        v += weight[h] * current;
                        const double next = c * current - previous;
                        previous = current;
                        current = next;
                    }
                    const double envelope = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t);
                    s.speech[at + i] = static_cast<float>(v * envelope);
                    s.voiced[at + i] = envelope > 0.25;
                }
                at += length + static_cast<std::size_t>(0.03 * rate);
            }
            at += static_cast<std::size_t>((0.4 + 0.8 * uniform(random)) * rate);
        }

        float peak = 0.0f;
        for (float x : s.speech)
            peak = std::max(peak, std::abs(x));
        if (peak > 0.0f) {
            for (float& x : s.speech)
                x *= speechPeak / peak;
        }

        // White noise through a gentle one-pole low-pass, scaled to its RMS.
        std::normal_distribution<double> gaussian(0.0, 1.0);
        double state = 0.0;
        double sum = 0.0;
        for (float& x : s.noise) {
            state = 0.7 * state + 0.3 * gaussian(random);
            x = static_cast<float>(state);
            sum += state * state;
        }
        const double scale = noiseRMS / std::sqrt(sum / static_cast<double>(total));
        for (float& x : s.noise)
            x = static_cast<float>(x * scale);
        return s;
    }
};

} // namespace ov::test
