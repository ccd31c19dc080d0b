// The translated module's linear memory, in place of the runtime's calloc and
// realloc (wasm-rt-impl.c is compiled with its own three memory functions
// renamed away). Every frame RNNoise streams about 3 MB of model weights
// through the cache; in 4 KiB pages that is some 760 TLB entries, which the
// sound server and everything else running between two frames have long
// evicted. Here the memory is an anonymous mapping on a 2 MiB boundary,
// advised for transparent huge pages: where the system allows them
// ("madvise" or "always"), a frame touches a couple of pages instead of
// hundreds, about a sixth less time per frame warm or cold. Where it does
// not, the mapping is simply ordinary zeroed memory.
//
// Semantics as the runtime's bounds-checked build: `size` bytes are valid,
// new bytes read as zero, growth may move the data, and a failed growth
// leaves the memory as it was.

#include <wasm-rt.h>

#include <sys/mman.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kPageBytes = 65536; // a WebAssembly page
constexpr std::uint64_t kHugeBytes = 2u << 20;

// The mapping behind `size` bytes: whole huge pages.
std::uint64_t mappingBytes(std::uint64_t size)
{
    return (size + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
}

// A zeroed mapping of `bytes` (a multiple of kHugeBytes) starting on a
// kHugeBytes boundary, or nullptr.
std::uint8_t* mapAligned(std::uint64_t bytes)
{
    void* raw = mmap(nullptr, bytes + kHugeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugeBytes - 1) & ~std::uintptr_t { kHugeBytes - 1 };
    // Give back the unaligned head and the tail beyond `bytes`.
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + bytes + kHugeBytes;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    // Only advice: refused or ignored, the memory works the same.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

} // namespace

extern "C" {

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages)
{
    const std::uint64_t bytes = std::uint64_t { initial_pages } * kPageBytes;
    std::uint8_t* data = bytes > 0 && bytes <= UINT32_MAX ? mapAligned(mappingBytes(bytes)) : nullptr;
    // Without memory the module has none: its first access traps, which the
    // adapter reports as a denoiser that could not start.
    memory->data = data;
    memory->size = data ? static_cast<std::uint32_t>(bytes) : 0;
    memory->pages = data ? initial_pages : 0;
    memory->max_pages = max_pages;
}

uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta)
{
    const std::uint32_t oldPages = memory->pages;
    const std::uint64_t newPages = std::uint64_t { oldPages } + delta;
    if (newPages == 0)
        return 0;
    if (newPages > memory->max_pages || newPages * kPageBytes > UINT32_MAX)
        return UINT32_MAX;
    const std::uint64_t oldSize = memory->size;
    const std::uint64_t newSize = newPages * kPageBytes;
    std::uint8_t* data = memory->data;
    if (mappingBytes(newSize) > mappingBytes(oldSize)) {
        // A new aligned mapping (so the huge pages line up again), the old
        // content copied over.
        std::uint8_t* grown = mapAligned(mappingBytes(newSize));
        if (!grown)
            return UINT32_MAX;
        if (data) {
            std::memcpy(grown, data, oldSize);
            munmap(data, mappingBytes(oldSize));
        }
        data = grown;
    }
    // Bytes past the old size were never written (every access is checked
    // against `size`), so they are still the mapping's zeros.
    if constexpr (std::endian::native == std::endian::big) {
        // wasm2c keeps big-endian memory reversed, growing at the front.
        std::memmove(data + newSize - oldSize, data, oldSize);
        std::memset(data, 0, newSize - oldSize);
    }
    memory->data = data;
    memory->pages = static_cast<std::uint32_t>(newPages);
    memory->size = static_cast<std::uint32_t>(newSize);
    return oldPages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory)
{
    if (memory->data)
        munmap(memory->data, mappingBytes(memory->size));
    memory->data = nullptr;
    memory->size = 0;
    memory->pages = 0;
}

} // extern "C"
