// The module's linear memory as the translated code relies on it: zeroed,
// grown with its content kept and the new bytes zero, refused past its
// maximum without change; and laid out for huge pages (a 2 MiB boundary,
// advised to the kernel) in every denoiser.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "ModuleArena.h"

#include <wasm-rt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::uint32_t kPage = 65536;
constexpr std::uintptr_t kHuge = 2u << 20;

bool allZero(const std::uint8_t* data, std::size_t bytes)
{
    return std::all_of(data, data + bytes, [](std::uint8_t b) { return b == 0; });
}

// The kernel's flags for the mapping holding `address` ("hg": huge pages
// advised), from /proc/self/smaps; empty when not found.
std::string mappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = at >= begin && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(WasmMemory, GrowsKeepingItsContentAndZeroingTheRest)
{
    wasm_rt_memory_t memory {};
    wasm_rt_allocate_memory(&memory, 2, 100);
    ASSERT_NE(memory.data, nullptr);
    EXPECT_EQ(memory.size, 2 * kPage);
    EXPECT_EQ(memory.pages, 2u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data) % kHuge, 0u);
    EXPECT_TRUE(allZero(memory.data, memory.size));
    for (std::uint32_t i = 0; i < memory.size; ++i)
        memory.data[i] = static_cast<std::uint8_t>(i * 7 + 1);

    // Within the first huge page, then past it (the data moves).
    for (const std::uint32_t delta : { 3u, 40u }) {
        const std::uint32_t before = memory.pages;
        const std::uint32_t oldSize = memory.size;
        EXPECT_EQ(wasm_rt_grow_memory(&memory, delta), before);
        EXPECT_EQ(memory.pages, before + delta);
        EXPECT_EQ(memory.size, (before + delta) * kPage);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data) % kHuge, 0u);
        bool kept = true;
        for (std::uint32_t i = 0; i < 2 * kPage; ++i)
            kept = kept && memory.data[i] == static_cast<std::uint8_t>(i * 7 + 1);
        EXPECT_TRUE(kept);
        EXPECT_TRUE(allZero(memory.data + std::max(oldSize, 2 * kPage), memory.size - std::max(oldSize, 2 * kPage)));
    }

    // Past the maximum: refused, nothing changed. Zero pages: a no-op.
    const std::uint8_t* data = memory.data;
    EXPECT_EQ(wasm_rt_grow_memory(&memory, 56), UINT32_MAX);
    EXPECT_EQ(memory.pages, 45u);
    EXPECT_EQ(memory.data, data);
    EXPECT_EQ(wasm_rt_grow_memory(&memory, 0), 45u);
    EXPECT_EQ(wasm_rt_grow_memory(&memory, 55), 45u);
    EXPECT_EQ(memory.pages, 100u);

    wasm_rt_free_memory(&memory);
    EXPECT_EQ(memory.data, nullptr);
    EXPECT_EQ(memory.size, 0u);
}

TEST(WasmMemory, StartsEmptyWithoutPages)
{
    wasm_rt_memory_t memory {};
    wasm_rt_allocate_memory(&memory, 0, 10);
    EXPECT_EQ(memory.data, nullptr);
    EXPECT_EQ(memory.size, 0u);
    EXPECT_EQ(wasm_rt_grow_memory(&memory, 1), 0u);
    ASSERT_NE(memory.data, nullptr);
    EXPECT_TRUE(allZero(memory.data, memory.size));
    wasm_rt_free_memory(&memory);
}

TEST(WasmMemory, EveryDenoiserLiesOnHugePageBoundaries)
{
    const ov::test::StatePtr first(rnnoise_create(nullptr));
    const ov::test::StatePtr second(rnnoise_create(nullptr));
    ASSERT_TRUE(first && second);
    for (const DenoiseState* state : { first.get(), second.get() }) {
        const std::uint8_t* data = state->module.w2c_memory.data;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % kHuge, 0u);
        const std::string flags = mappingFlags(data);
        ASSERT_FALSE(flags.empty());
        std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        std::getline(mode, modes);
        if (modes.find("[never]") == std::string::npos) {
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }
    }
}

} // namespace

#endif
