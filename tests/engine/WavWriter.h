#pragma once
// Writes a mono 32-bit float WAV file, the form the simulated microphone's
// "wav" signal reads. Shared by the worker's tests and its benchmark.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ov::test {

// Throws std::runtime_error when the file cannot be written.
inline void writeWav(const std::filesystem::path& file, const std::vector<float>& samples, std::uint32_t rate)
{
    std::ofstream out(file, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(1); // mono
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
    if (!out.good()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace ov::test
