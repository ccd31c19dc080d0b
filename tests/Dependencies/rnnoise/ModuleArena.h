#pragma once
// What the native-kernel tests share: a denoiser whose module memory holds
// the arrays a test builds, whole-memory snapshots to compare a kernel with
// the translated function it stands in for, and the kernel paths as test
// parameters.

#include "WasmDenoiseState.h"
#include "rnnoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ov::rnnoise {
inline const char* pathName(KernelPath path)
{
    switch (path) {
    case KernelPath::translated:
        return "translated";
    case KernelPath::scalar:
        return "scalar";
    case KernelPath::sse41:
        return "sse41";
    case KernelPath::avx2:
        return "avx2";
    }
    return "?";
}

inline void PrintTo(KernelPath path, std::ostream* out)
{
    *out << pathName(path);
}
} // namespace ov::rnnoise

namespace ov::test {

struct StateDeleter {
    void operator()(DenoiseState* state) const { rnnoise_destroy(state); }
};
using StatePtr = std::unique_ptr<DenoiseState, StateDeleter>;

inline constexpr rnnoise::KernelPath kKernelPaths[] = { rnnoise::KernelPath::scalar, rnnoise::KernelPath::sse41,
    rnnoise::KernelPath::avx2 };

inline std::string kernelPathName(const ::testing::TestParamInfo<rnnoise::KernelPath>& info)
{
    return rnnoise::pathName(info.param);
}

// Skips paths this CPU lacks.
class KernelPathTest : public ::testing::TestWithParam<rnnoise::KernelPath> {
protected:
    void SetUp() override
    {
        if (!rnnoise::kernelPathSupported(GetParam()))
            GTEST_SKIP() << rnnoise::pathName(GetParam()) << " is not available on this CPU";
    }
};

// A fresh denoiser whose kernels run on the parameter's path.
class KernelStateTest : public KernelPathTest {
protected:
    void SetUp() override
    {
        KernelPathTest::SetUp();
        if (IsSkipped())
            return;
        state_.reset(rnnoise_create(nullptr));
        ASSERT_TRUE(state_);
        state_->env.kernelPath = GetParam();
    }

    StatePtr state_;
};

// First element at which two arrays differ in their bits (or in length), or
// none.
template <typename T>
std::optional<std::size_t> firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0)
        return std::nullopt;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && std::memcmp(&a[at], &b[at], sizeof(T)) == 0)
        ++at;
    return at;
}

// Arrays allocated with the module's own malloc in a denoiser's memory,
// freed with it.
class ModuleArena {
public:
    explicit ModuleArena(DenoiseState& state)
        : state_(state)
    {
    }
    ~ModuleArena()
    {
        for (const std::uint32_t address : allocations_)
            Z_rnnoiseZ_free(&state_.module, address);
    }
    ModuleArena(const ModuleArena&) = delete;
    ModuleArena& operator=(const ModuleArena&) = delete;

    std::uint32_t allocate(std::uint32_t bytes)
    {
        const std::uint32_t address = Z_rnnoiseZ_malloc(&state_.module, std::max(bytes, 4u));
        allocations_.push_back(address);
        return address;
    }

    template <typename T>
    std::uint32_t place(const std::vector<T>& values)
    {
        const auto bytes = static_cast<std::uint32_t>(values.size() * sizeof(T));
        const std::uint32_t address = allocate(bytes);
        std::memcpy(memory() + address, values.data(), bytes);
        return address;
    }

    template <typename T>
    void write(std::uint32_t address, T value)
    {
        std::memcpy(memory() + address, &value, sizeof value);
    }

    template <typename T>
    std::vector<T> read(std::uint32_t address, std::size_t count) const
    {
        std::vector<T> values(count);
        std::memcpy(values.data(), memory() + address, count * sizeof(T));
        return values;
    }

    std::vector<std::uint8_t> snapshot() const { return std::vector<std::uint8_t>(memory(), memory() + memorySize()); }
    void restore(const std::vector<std::uint8_t>& bytes) { std::memcpy(memory(), bytes.data(), bytes.size()); }

    std::uint8_t* memory() const { return state_.module.w2c_memory.data; }
    std::uint32_t memorySize() const { return state_.module.w2c_memory.size; }
    std::uint32_t stackPointer() const { return state_.module.w2c_g0; }
    Z_rnnoise_instance_t* module() const { return &state_.module; }

private:
    DenoiseState& state_;
    std::vector<std::uint32_t> allocations_;
};

} // namespace ov::test
