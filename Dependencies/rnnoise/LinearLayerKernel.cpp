// RNNoise's generic linear layer, natively, over the translated module's
// memory. What the module's function 51 does, read from its code:
//
// - The layer record is nine 32-bit words: module addresses of the bias,
//   the SIMD-only bias (unused by this build), the int8 weights, the float
//   weights, the sparse block index, the GRU diagonal and the int8 scale,
//   then the input and output counts.
// - Float weights (column-major, one column of `outputs` per input): each
//   output is the sum, input by input from the first, of weight x input,
//   rounded after every multiply and every add, starting from +0.0.
// - Int8 weights come in blocks of 8 outputs x 4 inputs (32 bytes, one row
//   of 4 per output). The inputs are first quantised to int8 on the module's
//   stack (2048 bytes below its stack pointer). For each group of 8 outputs
//   the blocks are either every 4 inputs in turn (dense) or listed in the
//   index (a count, then the first input of each block). Each block adds,
//   per output, its exact integer dot product of 4 converted to float; the
//   group's sums are then multiplied by `scale`.
// - Then the bias is added, then, where the diagonal is set, the GRU's
//   three diagonal terms diag x input.
//
// Equality with the translation: every float operation here is the same
// IEEE operation on the same operands in the same order as there (per output
// the sums run in the module's order; only independent outputs run side by
// side in SIMD lanes), and this file is compiled with -ffp-contract=off so no
// multiply and add fuse. Int8 groups are summed in int32 instead: each block
// adds an integer of magnitude at most 4 x 128 x 128 = 2^16, so while a group
// has at most 256 blocks every partial sum is an integer of at most 2^24,
// which a float holds exactly; the module's float adds then never round and
// the integer sum converted once is the same float. (The model's groups have
// 96 blocks.) The kernel declines (and the translation runs) for layouts this
// build's model does not use and whenever any range leaves module memory or
// a buffer it writes overlaps one it reads, where the translation's exact
// interleaving of loads and stores would matter.

#include "LinearLayerKernel.h"

#include "WasmDenoiseState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV_LINEAR_X86 1
#else
#define OV_LINEAR_X86 0
#endif

namespace ov::rnnoise {
namespace {

constexpr std::uint32_t kRecordBytes = 9 * 4;
// The module quantises into a 2048-byte array on its stack.
constexpr std::uint32_t kStackScratchBytes = 2048;
// Limits of this kernel's own buffers (the model's largest layer has 1152
// outputs and 1536 inputs); larger layers are left to the translation.
constexpr std::uint32_t kMaxOutputs = 2048;
constexpr std::uint32_t kMaxInputs = 2048;
constexpr std::uint32_t kRows = 8;
constexpr std::uint32_t kColumns = 4;
constexpr std::uint32_t kBlockBytes = kRows * kColumns;
constexpr std::uint32_t kMaxGroups = kMaxOutputs / kRows;
// Blocks of a group whose float sums are exact integers (see above).
constexpr std::int32_t kExactBlocks = 256;

// A byte range [begin, end) of module memory.
struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool overlaps(const Range& other) const { return begin < other.end && other.begin < end; }
};

Range span(std::uint32_t address, std::uint64_t bytes)
{
    return Range { address, address + bytes };
}

struct LayerRecord {
    std::uint32_t bias;
    std::uint32_t subias;
    std::uint32_t weights;
    std::uint32_t floatWeights;
    std::uint32_t index;
    std::uint32_t diag;
    std::uint32_t scale;
    std::int32_t inputs;
    std::int32_t outputs;
};
static_assert(sizeof(LayerRecord) == kRecordBytes);

// One group of 8 outputs of an int8 layer: its weight blocks and the first
// input of each (little-endian int32s, in module memory or the dense list).
struct Group {
    const std::uint8_t* weights;
    const std::uint8_t* positions;
    std::int32_t blocks;
};

// A checked layer, ready to compute.
struct Job {
    std::uint8_t* memory;
    std::uint64_t memorySize;
    LayerRecord layer;
    std::uint32_t outputs;
    std::uint32_t inputs;
    std::uint32_t output;
    std::uint32_t input;
    std::uint32_t scratch; // int8 layers: the quantised inputs
    // Ranges the layer writes; nothing it reads may overlap them.
    Range written[2];
    std::size_t writtenCount;
};

// The kernel's working set, on the caller's stack (about 27 KB).
struct Buffers {
    alignas(32) std::array<float, kMaxInputs> x;
    alignas(32) std::array<float, kMaxOutputs> sums;
    alignas(32) std::array<std::int8_t, kMaxInputs> q;
    std::array<Group, kMaxGroups> groups;
    std::array<std::int32_t, kMaxInputs / kColumns> densePositions;
};

template <typename T>
[[gnu::always_inline]] inline T load(const std::uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool readable(const Job& job, Range range)
{
    if (range.end > job.memorySize)
        return false;
    for (std::size_t i = 0; i < job.writtenCount; ++i) {
        if (range.overlaps(job.written[i]))
            return false;
    }
    return true;
}

// Reads and checks the record and every range known before computing.
bool prepare(const wasm_rt_memory_t& memory, std::uint32_t stackPointer, std::uint32_t layerAddress,
    std::uint32_t output, std::uint32_t input, Job& job)
{
    job.memory = memory.data;
    job.memorySize = memory.size;
    const Range record = span(layerAddress, kRecordBytes);
    if (record.end > job.memorySize)
        return false;
    std::memcpy(&job.layer, job.memory + layerAddress, kRecordBytes);
    const LayerRecord& layer = job.layer;
    if (layer.outputs < 1 || layer.inputs < 1 || static_cast<std::uint32_t>(layer.outputs) > kMaxOutputs
        || static_cast<std::uint32_t>(layer.inputs) > kMaxInputs)
        return false;
    job.outputs = static_cast<std::uint32_t>(layer.outputs);
    job.inputs = static_cast<std::uint32_t>(layer.inputs);
    job.output = output;
    job.input = input;
    const std::uint64_t e = job.outputs;
    const std::uint64_t f = job.inputs;

    const bool int8 = layer.floatWeights == 0;
    if (int8 && layer.weights == 0)
        return false; // no weights at all: not in this model
    if (!int8 && layer.index != 0)
        return false; // sparse float weights: not in this model
    // The diagonal writes 3 x inputs outputs; beyond `outputs` the module
    // would add to memory it never cleared.
    if (layer.diag != 0 && 3 * f > e)
        return false;

    job.written[0] = span(output, 4 * e);
    job.writtenCount = 1;
    if (int8) {
        if (e % kRows != 0)
            return false;
        job.scratch = stackPointer - kStackScratchBytes; // wraps like the module's i32
        job.written[1] = span(job.scratch, f);
        job.writtenCount = 2;
        if (job.written[1].end > job.memorySize || job.written[0].overlaps(job.written[1]))
            return false;
        if (!readable(job, span(layer.scale, 4 * e)))
            return false;
        if (layer.index == 0 && (f % kColumns != 0 || !readable(job, span(layer.weights, e * f))))
            return false;
    } else if (!readable(job, span(layer.floatWeights, 4 * e * f))) {
        return false;
    }
    return job.written[0].end <= job.memorySize && readable(job, record) && readable(job, span(input, 4 * f))
        && (layer.bias == 0 || readable(job, span(layer.bias, 4 * e)))
        && (layer.diag == 0 || readable(job, span(layer.diag, 12 * f)));
}

// The module's quantisation: (int8)(int)floor(0.5 + (double)(127.0f * x)),
// with WebAssembly's saturating conversion to int32 (NaN gives 0) and its
// one-byte store keeping the low byte.
[[gnu::always_inline]] inline std::int8_t quantise(float x)
{
    const double rounded = std::floor(static_cast<double>(x * 127.0f) + 0.5);
    std::int32_t whole;
    if (rounded != rounded)
        whole = 0;
    else if (!(rounded > -2147483649.0))
        whole = INT32_MIN;
    else if (!(rounded < 2147483648.0))
        whole = INT32_MAX;
    else
        whole = static_cast<std::int32_t>(rounded);
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole) & 0xffu));
}

// Quantises the inputs into `buffers.q` and onto the module's stack, as the
// module does. Returns whether any input became -128, which the SIMD paths'
// sign trick cannot negate.
[[gnu::always_inline]] inline bool quantiseInputs(const Job& job, Buffers& buffers)
{
    bool minimum = false;
    for (std::uint32_t i = 0; i < job.inputs; ++i) {
        const std::int8_t value = quantise(buffers.x[i]);
        buffers.q[i] = value;
        minimum |= value == INT8_MIN;
    }
    std::memcpy(job.memory + job.scratch, buffers.q.data(), job.inputs);
    return minimum;
}

// Walks the groups of an int8 layer, checking each group's index entries,
// weights and block positions (every block must lie inside the quantised
// inputs). Returns false to decline; `longest` receives the most blocks of
// any group.
[[gnu::always_inline]] inline bool collectGroups(const Job& job, Buffers& buffers, std::int32_t& longest)
{
    longest = 0;
    const std::uint32_t groups = job.outputs / kRows;
    const std::uint32_t lastPosition = job.inputs - kColumns; // inputs >= 4 checked below
    if (job.inputs < kColumns)
        return false;
    if (job.layer.index == 0) {
        const std::uint32_t blocks = job.inputs / kColumns;
        for (std::uint32_t k = 0; k < blocks; ++k)
            buffers.densePositions[k] = static_cast<std::int32_t>(k * kColumns);
        const auto* positions = reinterpret_cast<const std::uint8_t*>(buffers.densePositions.data());
        const std::uint8_t* weights = job.memory + job.layer.weights;
        for (std::uint32_t g = 0; g < groups; ++g)
            buffers.groups[g] = Group { weights + std::uint64_t { g } * blocks * kBlockBytes, positions,
                static_cast<std::int32_t>(blocks) };
        longest = static_cast<std::int32_t>(blocks);
        return true;
    }
    std::uint64_t index = job.layer.index;
    std::uint64_t weights = job.layer.weights;
    for (std::uint32_t g = 0; g < groups; ++g) {
        if (!readable(job, Range { index, index + 4 }))
            return false;
        const std::int32_t count = load<std::int32_t>(job.memory + index);
        const std::uint32_t blocks = count > 0 ? static_cast<std::uint32_t>(count) : 0;
        const Range entries { index + 4, index + 4 + 4 * std::uint64_t { blocks } };
        const Range blockWeights { weights, weights + kBlockBytes * std::uint64_t { blocks } };
        if (!readable(job, entries) || !readable(job, blockWeights))
            return false;
        const std::uint8_t* positions = job.memory + entries.begin;
        // Unsigned, so a negative position fails too.
        std::uint32_t worst = 0;
        for (std::size_t k = 0; k < blocks; ++k)
            worst = std::max(worst, load<std::uint32_t>(positions + 4 * k));
        if (worst > lastPosition)
            return false;
        buffers.groups[g] = Group { job.memory + weights, positions, static_cast<std::int32_t>(blocks) };
        longest = std::max(longest, static_cast<std::int32_t>(blocks));
        index = entries.end;
        weights = blockWeights.end;
    }
    return true;
}

[[gnu::always_inline]] inline std::int32_t blockDot(const std::uint8_t* weights, std::uint32_t row, const std::int8_t* x)
{
    const auto* w = reinterpret_cast<const std::int8_t*>(weights) + row * kColumns;
    return w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3];
}

// Portable; also what the SIMD paths fall back on. Groups longer than
// kExactBlocks are summed in float, block by block, as the module does.
[[gnu::always_inline]] inline void int8GroupsScalar(const Job& job, Buffers& buffers)
{
    for (std::uint32_t g = 0; g < job.outputs / kRows; ++g) {
        const Group& group = buffers.groups[g];
        float* sums = &buffers.sums[g * kRows];
        if (group.blocks <= kExactBlocks) {
            std::int32_t whole[kRows] = {};
            for (std::int32_t k = 0; k < group.blocks; ++k) {
                const std::int8_t* x = buffers.q.data() + load<std::int32_t>(group.positions + 4 * k);
                const std::uint8_t* weights = group.weights + std::size_t(k) * kBlockBytes;
                for (std::uint32_t r = 0; r < kRows; ++r)
                    whole[r] += blockDot(weights, r, x);
            }
            for (std::uint32_t r = 0; r < kRows; ++r)
                sums[r] = static_cast<float>(whole[r]);
            continue;
        }
        std::fill(sums, sums + kRows, 0.0f);
        for (std::int32_t k = 0; k < group.blocks; ++k) {
            const std::int8_t* x = buffers.q.data() + load<std::int32_t>(group.positions + 4 * k);
            const std::uint8_t* weights = group.weights + std::size_t(k) * kBlockBytes;
            for (std::uint32_t r = 0; r < kRows; ++r)
                sums[r] = sums[r] + static_cast<float>(blockDot(weights, r, x));
        }
    }
}

// Outputs from `firstOutput` on; input by input, as the module runs them.
[[gnu::always_inline]] inline void floatDenseScalar(const Job& job, Buffers& buffers, std::uint32_t firstOutput)
{
    const std::uint32_t e = job.outputs;
    const std::uint8_t* weights = job.memory + job.layer.floatWeights;
    float* sums = buffers.sums.data();
    std::fill(sums + firstOutput, sums + e, 0.0f);
    for (std::uint32_t i = 0; i < job.inputs; ++i) {
        const float x = buffers.x[i];
        const std::uint8_t* column = weights + 4 * std::size_t(i) * e;
        for (std::uint32_t r = firstOutput; r < e; ++r)
            sums[r] = load<float>(column + 4 * r) * x + sums[r];
    }
}

// Reads the inputs; for int8 layers also quantises them and checks the
// groups. Returns false to decline, and whether the SIMD paths' int8 code
// applies: no input of -128 (see blockAvx2) and every group short enough to
// sum in int32.
[[gnu::always_inline]] inline bool begin(const Job& job, Buffers& buffers, bool& simdInt8)
{
    std::memcpy(buffers.x.data(), job.memory + job.input, 4 * std::size_t { job.inputs });
    simdInt8 = false;
    if (job.layer.floatWeights != 0)
        return true;
    const bool minimum = quantiseInputs(job, buffers);
    std::int32_t longest = 0;
    if (!collectGroups(job, buffers, longest))
        return false;
    simdInt8 = !minimum && longest <= kExactBlocks;
    return true;
}

// Scale (int8 layers), bias and diagonal, in the module's order per output,
// then the outputs into module memory.
[[gnu::always_inline]] inline void finish(const Job& job, Buffers& buffers)
{
    const std::size_t e = job.outputs;
    float* __restrict sums = buffers.sums.data();
    if (job.layer.floatWeights == 0) {
        const std::uint8_t* __restrict scale = job.memory + job.layer.scale;
        for (std::size_t h = 0; h < e; ++h)
            sums[h] = load<float>(scale + 4 * h) * sums[h];
    }
    if (job.layer.bias != 0) {
        const std::uint8_t* __restrict bias = job.memory + job.layer.bias;
        for (std::size_t h = 0; h < e; ++h)
            sums[h] = load<float>(bias + 4 * h) + sums[h];
    }
    if (job.layer.diag != 0) {
        const std::size_t f = job.inputs;
        const float* __restrict x = buffers.x.data();
        const std::uint8_t* __restrict diag = job.memory + job.layer.diag;
        for (std::size_t part = 0; part < 3; ++part) {
            for (std::size_t h = 0; h < f; ++h) {
                const std::size_t at = part * f + h;
                sums[at] = load<float>(diag + 4 * at) * x[h] + sums[at];
            }
        }
    }
    std::memcpy(job.memory + job.output, sums, 4 * std::size_t { e });
}

bool computeScalar(const Job& job, Buffers& buffers)
{
    bool simdInt8 = false;
    if (!begin(job, buffers, simdInt8))
        return false;
    if (job.layer.floatWeights != 0)
        floatDenseScalar(job, buffers, 0);
    else
        int8GroupsScalar(job, buffers);
    finish(job, buffers);
    return true;
}

#if OV_LINEAR_X86

// One block's 8 dot products (one per output, int32) added to `sums`. The
// sign trick: maddubs multiplies unsigned by signed bytes, so it gets |w| and
// x with w's sign; a pair of products stays within int16 (at most
// 2 x 128 x 127) as long as no x is -128, which the caller checks.
[[gnu::target("avx2")]] inline __m256i blockAvx2(
    __m256i sums, const std::uint8_t* weights, const std::uint8_t* position, const std::int8_t* q)
{
    const __m256i x = _mm256_set1_epi32(load<std::int32_t>(reinterpret_cast<const std::uint8_t*>(q)
        + load<std::int32_t>(position)));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(w), _mm256_sign_epi8(x, w));
    return _mm256_add_epi32(sums, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
}

// How far ahead of the blocks in use their weights are asked for. Between
// two frames the rest of the system evicts the model's 3 MB, so every frame
// streams the weights from memory; asking 8 KB ahead (one request per
// 64-byte line) keeps more of that stream in flight than the loop's own
// loads do: about an eighth off a frame with cold caches, and half a percent
// of a core off the worker on the test server.
constexpr std::size_t kPrefetchBytes = 8192;

// Two blocks per step into two sums (integer adds, so any split is exact).
[[gnu::target("avx2")]] void int8GroupsAvx2(const Job& job, Buffers& buffers)
{
    const std::int8_t* q = buffers.q.data();
    for (std::uint32_t g = 0; g < job.outputs / kRows; ++g) {
        const Group& group = buffers.groups[g];
        const std::uint8_t* weights = group.weights;
        const std::uint8_t* position = group.positions;
        const std::uint8_t* const end = position + 4 * std::size_t(group.blocks);
        __m256i even = _mm256_setzero_si256();
        __m256i odd = _mm256_setzero_si256();
        for (; end - position >= 8; position += 8, weights += 2 * kBlockBytes) {
            // Only a hint: an address past the weights is never loaded.
            _mm_prefetch(reinterpret_cast<const char*>(weights) + kPrefetchBytes, _MM_HINT_T0);
            even = blockAvx2(even, weights, position, q);
            odd = blockAvx2(odd, weights + kBlockBytes, position + 4, q);
        }
        if (position != end)
            even = blockAvx2(even, weights, position, q);
        _mm256_store_ps(&buffers.sums[g * kRows], _mm256_cvtepi32_ps(_mm256_add_epi32(even, odd)));
    }
}

// Float weights: 32, then 8 outputs at a time in lanes; the rest one by one.
[[gnu::target("avx2")]] void floatDenseAvx2(const Job& job, Buffers& buffers)
{
    const std::uint32_t e = job.outputs;
    const std::uint8_t* weights = job.memory + job.layer.floatWeights;
    std::uint32_t r = 0;
    for (; r + 32 <= e; r += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        for (std::uint32_t i = 0; i < job.inputs; ++i) {
            const __m256 x = _mm256_set1_ps(buffers.x[i]);
            const auto* w = reinterpret_cast<const float*>(weights + 4 * (std::size_t(i) * e + r));
            s0 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w), x), s0);
            s1 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + 8), x), s1);
            s2 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + 16), x), s2);
            s3 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + 24), x), s3);
        }
        _mm256_store_ps(&buffers.sums[r], s0);
        _mm256_store_ps(&buffers.sums[r + 8], s1);
        _mm256_store_ps(&buffers.sums[r + 16], s2);
        _mm256_store_ps(&buffers.sums[r + 24], s3);
    }
    for (; r + 8 <= e; r += 8) {
        __m256 s = _mm256_setzero_ps();
        for (std::uint32_t i = 0; i < job.inputs; ++i) {
            const auto* w = reinterpret_cast<const float*>(weights + 4 * (std::size_t(i) * e + r));
            s = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w), _mm256_set1_ps(buffers.x[i])), s);
        }
        _mm256_storeu_ps(&buffers.sums[r], s);
    }
    floatDenseScalar(job, buffers, r);
}

[[gnu::target("avx2")]] bool computeAvx2(const Job& job, Buffers& buffers)
{
    bool simdInt8 = false;
    if (!begin(job, buffers, simdInt8))
        return false;
    if (job.layer.floatWeights != 0)
        floatDenseAvx2(job, buffers);
    else if (simdInt8)
        int8GroupsAvx2(job, buffers);
    else
        int8GroupsScalar(job, buffers);
    finish(job, buffers);
    return true;
}

// As int8GroupsAvx2, in two halves of 4 outputs.
[[gnu::target("ssse3,sse4.1")]] void int8GroupsSse41(const Job& job, Buffers& buffers)
{
    const __m128i ones = _mm_set1_epi16(1);
    const std::int8_t* q = buffers.q.data();
    for (std::uint32_t g = 0; g < job.outputs / kRows; ++g) {
        const Group& group = buffers.groups[g];
        __m128i low = _mm_setzero_si128(); // outputs 0 to 3 of the group
        __m128i high = _mm_setzero_si128(); // outputs 4 to 7
        for (std::int32_t k = 0; k < group.blocks; ++k) {
            const __m128i x = _mm_set1_epi32(load<std::int32_t>(
                reinterpret_cast<const std::uint8_t*>(q) + load<std::int32_t>(group.positions + 4 * k)));
            const auto* block = reinterpret_cast<const __m128i*>(group.weights + std::size_t(k) * kBlockBytes);
            const __m128i w0 = _mm_loadu_si128(block);
            const __m128i w1 = _mm_loadu_si128(block + 1);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_maddubs_epi16(_mm_abs_epi8(w0), _mm_sign_epi8(x, w0)), ones));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_maddubs_epi16(_mm_abs_epi8(w1), _mm_sign_epi8(x, w1)), ones));
        }
        _mm_store_ps(&buffers.sums[g * kRows], _mm_cvtepi32_ps(low));
        _mm_store_ps(&buffers.sums[g * kRows + 4], _mm_cvtepi32_ps(high));
    }
}

[[gnu::target("ssse3,sse4.1")]] void floatDenseSse41(const Job& job, Buffers& buffers)
{
    const std::uint32_t e = job.outputs;
    const std::uint8_t* weights = job.memory + job.layer.floatWeights;
    std::uint32_t r = 0;
    for (; r + 16 <= e; r += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::uint32_t i = 0; i < job.inputs; ++i) {
            const __m128 x = _mm_set1_ps(buffers.x[i]);
            const auto* w = reinterpret_cast<const float*>(weights + 4 * (std::size_t(i) * e + r));
            s0 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w), x), s0);
            s1 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w + 4), x), s1);
            s2 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w + 8), x), s2);
            s3 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w + 12), x), s3);
        }
        _mm_store_ps(&buffers.sums[r], s0);
        _mm_store_ps(&buffers.sums[r + 4], s1);
        _mm_store_ps(&buffers.sums[r + 8], s2);
        _mm_store_ps(&buffers.sums[r + 12], s3);
    }
    for (; r + 4 <= e; r += 4) {
        __m128 s = _mm_setzero_ps();
        for (std::uint32_t i = 0; i < job.inputs; ++i) {
            const auto* w = reinterpret_cast<const float*>(weights + 4 * (std::size_t(i) * e + r));
            s = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w), _mm_set1_ps(buffers.x[i])), s);
        }
        _mm_storeu_ps(&buffers.sums[r], s);
    }
    floatDenseScalar(job, buffers, r);
}

[[gnu::target("ssse3,sse4.1")]] bool computeSse41(const Job& job, Buffers& buffers)
{
    bool simdInt8 = false;
    if (!begin(job, buffers, simdInt8))
        return false;
    if (job.layer.floatWeights != 0)
        floatDenseSse41(job, buffers);
    else if (simdInt8)
        int8GroupsSse41(job, buffers);
    else
        int8GroupsScalar(job, buffers);
    finish(job, buffers);
    return true;
}

#endif

} // namespace
} // namespace ov::rnnoise

extern "C" int ov_rnnoise_linear_layer(Z_rnnoise_instance_t* instance, std::uint32_t layer, std::uint32_t output,
    std::uint32_t input)
{
    using ov::rnnoise::KernelPath;
    const KernelPath path = instance->Z_env_instance->kernelPath;
    if (!ov::rnnoise::kernelsRun(path))
        return 0;
    ov::rnnoise::Job job;
    if (!ov::rnnoise::prepare(instance->w2c_memory, instance->w2c_g0, layer, output, input, job))
        return 0;
    ov::rnnoise::Buffers buffers;
    bool done = false;
    switch (path) {
#if OV_LINEAR_X86
    case KernelPath::avx2:
        done = ov::rnnoise::computeAvx2(job, buffers);
        break;
    case KernelPath::sse41:
        done = ov::rnnoise::computeSse41(job, buffers);
        break;
#endif
    default:
        done = ov::rnnoise::computeScalar(job, buffers);
        break;
    }
    instance->Z_env_instance->kernelLayers += done ? 1 : 0;
    return done ? 1 : 0;
}
