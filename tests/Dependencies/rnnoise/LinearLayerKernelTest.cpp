// The native linear-layer kernel against the translated function it stands
// in for, on single layers built in module memory (including layouts the
// model never produces), on every code path this CPU has. Equal means the
// same bits: the kernel is only worth having if nothing downstream can tell.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "LinearLayerKernel.h"
#include "ModuleArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using ov::rnnoise::KernelPath;
using ov::test::firstDifference;
using ov::test::StatePtr;

// Decides which pointers of the layer record get filled: float32 sets field 3, both int8 kinds set
// fields 2 (weights) and 6 (scale), and int8Sparse adds the block index in field 4. Pointers that
// are not filled stay 0.
enum class Weights { float32, int8Dense, int8Sparse };

// The tables below initialise this struct by position, so a new or moved member shifts the values
// of every entry. Members with defaults stay last so that entries can leave them out.
struct LayerCase {
    const char* name;
    Weights weights;
    // Int8 layers work on groups of 8 outputs, so a case the kernel is to accept needs a multiple
    // of 8 here, and a sparse one needs outputs / 8 entries in blocksPerGroup: 40 outputs go with
    // the five entries 3, 0, 7, -2, 5.
    std::uint32_t outputs;
    std::uint32_t inputs;
    bool bias;
    bool diag;
    // Inputs beyond the generated ones, from the first on.
    std::vector<float> specialInputs;
    // Sparse layers: blocks per group of 8 outputs (zero or negative: none).
    std::vector<std::int32_t> blocksPerGroup;
    // Int8 layers: put -128 among the weights.
    bool minimumWeights = false;
    // Int8 layers: every weight 127.
    bool maximumWeights = false;
};

// One layer record and its arrays, allocated in a denoiser's module memory.
class ModuleLayer {
public:
    // Fills the arrays from the seed, places each in module memory and notes its address in
    // fields_, then places the record itself last, once all addresses are known. The same seed and
    // case give the same values on every kernel path.
    ModuleLayer(DenoiseState& state, const LayerCase& spec, std::uint32_t seed)
        : arena_(state)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // Leaves out -128, so that value appears among the weights only when a case asks for it
        // through minimumWeights.
        std::uniform_int_distribution<int> byte(-127, 127);
        const std::uint32_t e = spec.outputs;
        const std::uint32_t f = spec.inputs;

        std::vector<float> in(f);
        for (float& x : in)
            x = unit(random);
        // Overwrites the leading inputs in place, so a case may list at most as many special
        // inputs as the layer has. The twelve quantisation edges exactly fill the layers with 12
        // inputs.
        std::copy(spec.specialInputs.begin(), spec.specialInputs.end(), in.begin());
        input = arena_.place(in);
        // The contents are left as the module's malloc returned them. The comparison still holds
        // because both functions start from the same snapshot.
        output = arena_.allocate(4 * e);
        std::vector<float> bias(e);
        for (float& b : bias)
            b = 4.0f * unit(random);
        // A zero address in the record means that the layer has no bias.
        fields_[0] = spec.bias ? arena_.place(bias) : 0;
        if (spec.diag) {
            // The diagonal holds three values per input, so an acceptable layer needs at least 3 *
            // f outputs: 16 inputs go with 48 outputs, and 12 inputs use 36 of 40.
            std::vector<float> diag(3 * f);
            for (float& d : diag)
                d = unit(random);
            fields_[5] = arena_.place(diag);
        }
        fields_[7] = f;
        fields_[8] = e;
        if (spec.weights == Weights::float32) {
            std::vector<float> weights(std::size_t(e) * f);
            for (float& w : weights)
                w = unit(random) / 8.0f;
            fields_[3] = arena_.place(weights);
        } else {
            std::vector<std::int8_t> weights;
            if (spec.weights == Weights::int8Sparse) {
                std::vector<std::int32_t> index;
                // A block reads four inputs starting at its position, so the last valid start is f
                // - 4. With 12 inputs that is 8, which reads 8 to 11; with 4 inputs every position
                // is 0. Fewer than 4 inputs would make the range invalid.
                std::uniform_int_distribution<std::int32_t> position(0, static_cast<std::int32_t>(f) - 4);
                for (const std::int32_t blocks : spec.blocksPerGroup) {
                    // The index is one flat list: each group's block count, followed by that many
                    // positions. The count is stored as given, so zero and negative counts reach
                    // the kernel too, with no positions after them.
                    index.push_back(blocks);
                    for (std::int32_t k = 0; k < blocks; ++k)
                        index.push_back(position(random));
                    // A block is 8 outputs by 4 inputs, hence 32 weights. The clamp keeps a
                    // negative count from becoming a huge unsigned size: counts 3, 0, 7, -2, 5
                    // give 15 blocks and 480 weights.
                    weights.resize(weights.size() + 32 * std::size_t(std::max(blocks, 0)));
                }
                fields_[4] = arena_.place(index);
            } else {
                weights.resize(std::size_t(e) * f);
            }
            for (std::int8_t& w : weights)
                w = static_cast<std::int8_t>(byte(random));
            if (spec.maximumWeights)
                std::fill(weights.begin(), weights.end(), INT8_MAX);
            if (spec.minimumWeights) {
                // Seven shares no factor with 32, so the -128 weights fall on different places
                // from one 32-weight block to the next.
                for (std::size_t i = 0; i < weights.size(); i += 7)
                    weights[i] = INT8_MIN;
            }
            fields_[2] = arena_.place(weights);
            std::vector<float> scale(e);
            // Gives scales from 0 up to just below 1/64, never negative.
            for (float& s : scale)
                s = (1.0f + unit(random)) / 128.0f;
            fields_[6] = arena_.place(scale);
        }
        // Copies the nine fields as they stand now; later changes to the record go through
        // setField.
        record = arena_.place(std::vector<std::uint32_t>(fields_, fields_ + 9));
    }

    // Overwrites a field of the record (0 bias ... 8 outputs).
    void setField(int field, std::uint32_t value) { arena_.write(record + 4 * field, value); }
    // Reads the host's copy, which setField does not update, so it still gives the original
    // address after the record in module memory has been changed.
    std::uint32_t field(int field) const { return fields_[field]; }

    // Where the module quantises a layer's inputs: 2048 bytes below its
    // stack pointer.
    std::uint32_t stackScratch() const { return arena_.stackPointer() - 2048; }
    std::uint8_t* memory() const { return arena_.memory(); }
    std::uint32_t memorySize() const { return arena_.memorySize(); }
    std::vector<std::uint8_t> snapshot() const { return arena_.snapshot(); }
    // Puts back the module's memory only; the stack pointer is a separate variable of the module
    // and is not part of the snapshot.
    void restore(const std::vector<std::uint8_t>& bytes) { arena_.restore(bytes); }

    std::uint32_t record = 0;
    std::uint32_t input = 0;
    std::uint32_t output = 0;

private:
    // Frees the arrays through the module when the layer is destroyed, so the denoiser must
    // outlive the layer.
    ov::test::ModuleArena arena_;
    std::uint32_t fields_[9] = {};
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Quantisation edges: NaN and infinities, values past the int32 range, a
// product just above 127.5 (stored as -128), one that wraps (2.0: 254 -> -2),
// and exact halves.
const std::vector<float> kQuantisationEdges = { kNaN, kInfinity, -kInfinity, 3.0e7f, -3.0e7f, 1.004f, -1.004f, 2.0f,
    0.5f / 127.0f, -0.5f / 127.0f, 1.5f / 127.0f, -1.01f };

// Each entry must be a layer the kernel accepts, since the test expects a return of 1. In the last
// one the single group has 400 blocks of 48387 each, 19354800 in all; the running sum passes 2^24
// = 16777216 at block 347.
const LayerCase kLayerCases[] = {
    { "FloatOutputsBeyondWholeLanes", Weights::float32, 37, 23, true, false, {}, {} },
    { "FloatSingleOutput", Weights::float32, 1, 300, true, false, {}, {} },
    { "FloatWithDiagonal", Weights::float32, 48, 16, true, true, { kInfinity }, {} },
    { "FloatWithoutBias", Weights::float32, 20, 5, false, false, {}, {} },
    { "Int8Dense", Weights::int8Dense, 24, 16, true, false, {}, {} },
    { "Int8DenseQuantisationEdges", Weights::int8Dense, 16, 12, true, false, kQuantisationEdges, {} },
    { "Int8DenseMinimumWeights", Weights::int8Dense, 32, 20, false, false, { -0.9999f, 1.0f, -1.0f }, {}, true },
    { "Int8SparseUnevenGroups", Weights::int8Sparse, 40, 12, true, true, {}, { 3, 0, 7, -2, 5 } },
    { "Int8SparseEqualGroups", Weights::int8Sparse, 32, 64, true, false, {}, { 9, 9, 9, 9 }, true },
    { "Int8SparseQuantisationEdges", Weights::int8Sparse, 16, 12, false, false, kQuantisationEdges, { 4, 6 } },
    // Each block adds 3 x 127 x 127, an odd number: past 2^24 the float sums
    // of the module round.
    { "Int8SparseSumsPastExactIntegers", Weights::int8Sparse, 8, 4, false, false, { 1.0f, 1.0f, 1.0f, 0.0f }, { 400 },
        false, true },
};

using LinearKernelLayer = ov::test::KernelStateTest;

// The whole module memory after the kernel is the memory after the
// translated function: outputs, the quantised inputs on the module's stack,
// and nothing else touched.
TEST_P(LinearKernelLayer, WritesWhatTheTranslationWrites)
{
    std::uint32_t seed = 1;
    for (const LayerCase& spec : kLayerCases) {
        SCOPED_TRACE(spec.name);
        ModuleLayer layer(*state_, spec, seed++);
        // Taken after the layer is built, so restoring it keeps the arrays and the module's heap
        // records while undoing everything the translated function wrote.
        const std::vector<std::uint8_t> before = layer.snapshot();
        ov_rnnoise_translated_linear_layer(&state_->module, layer.record, layer.output, layer.input);
        const std::vector<std::uint8_t> translated = layer.snapshot();
        layer.restore(before);
        // The result is checked separately from the memory, so that a declined layer is reported
        // as such and not merely as a difference in the outputs.
        EXPECT_EQ(ov_rnnoise_linear_layer(&state_->module, layer.record, layer.output, layer.input), 1);
        // The snapshot starts at module address 0, so the index of the first difference is itself
        // an address and can be compared with the two printed in the message.
        EXPECT_EQ(firstDifference(layer.snapshot(), translated), std::nullopt)
            << "output at " << layer.output << ", stack pointer " << state_->module.w2c_g0;
    }
}

// Layers the kernel must leave to the translation: it returns 0 and has not
// touched the outputs. (Out of range, the translation then traps.)
struct DeclineCase {
    const char* name;
    LayerCase layer;
    // Damages one thing about a valid call: it either redirects an argument through the references
    // or changes the layer's data in module memory.
    std::function<void(ModuleLayer&, std::uint32_t& record, std::uint32_t& output, std::uint32_t& input)> spoil;
};

// The three valid starting points each have 16 outputs, which is the 64 bytes the decline test
// watches.
const LayerCase kFloatLayer { "float", Weights::float32, 16, 8, true, false, {}, {} };
const LayerCase kDenseLayer { "dense", Weights::int8Dense, 16, 8, true, false, {}, {} };
const LayerCase kSparseLayer { "sparse", Weights::int8Sparse, 16, 8, true, false, {}, { 2, 2 } };

// The sizes make each case fail by a definite amount. The record is 36 bytes with 20 left, the
// outputs 64 bytes with 32 left, and the float weights 512 bytes with 64 left. Six inputs need a
// diagonal of 18 values against 16 outputs.
const DeclineCase kDeclineCases[] = {
    { "RecordPastTheEnd", kFloatLayer,
        [](ModuleLayer& l, std::uint32_t& record, std::uint32_t&, std::uint32_t&) { record = l.memorySize() - 20; } },
    { "OutputPastTheEnd", kFloatLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t& output, std::uint32_t&) { output = l.memorySize() - 32; } },
    { "InputPastTheEnd", kDenseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t& input) { input = l.memorySize() - 16; } },
    { "WeightsPastTheEnd", kFloatLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(3, l.memorySize() - 64); } },
    { "NoOutputs", kFloatLayer, [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(8, 0); } },
    { "NegativeInputs", kDenseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(7, 0xfffffff0u); } },
    { "Int8OutputsNotInEights", kDenseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(8, 12); } },
    { "SparseFloatWeights", kFloatLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(4, l.field(3)); } },
    { "DiagonalBeyondOutputs", kFloatLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) { l.setField(5, l.field(3)); l.setField(7, 6); } },
    { "OutputOverInput", kFloatLayer,
        [](ModuleLayer&, std::uint32_t&, std::uint32_t& output, std::uint32_t& input) { output = input + 4; } },
    { "OutputOverRecord", kFloatLayer,
        [](ModuleLayer&, std::uint32_t& record, std::uint32_t& output, std::uint32_t&) { output = record - 8; } },
    { "OutputOverQuantisedInputs", kDenseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t& output, std::uint32_t&) { output = l.stackScratch() - 16; } },
    { "SparseCountPastTheEnd", kSparseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) {
            // This many blocks would need 2^30 bytes of positions and 2^33 bytes of weights, more
            // than a 32-bit address can reach.
            const std::int32_t huge = 1 << 28;
            std::memcpy(l.memory() + l.field(4), &huge, 4);
        } },
    { "SparsePositionBeyondInputs", kSparseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) {
            const std::int32_t beyond = 5; // of 8 inputs: reads 5...8
            // The index here is 2, p, p, 2, p, p, so the entry at offset 4 is the first position
            // of the first group.
            std::memcpy(l.memory() + l.field(4) + 4, &beyond, 4);
        } },
    { "SparseNegativePosition", kSparseLayer,
        [](ModuleLayer& l, std::uint32_t&, std::uint32_t&, std::uint32_t&) {
            const std::int32_t negative = -4;
            // Entry 5 is the very last position, so a check that stops before the end of the final
            // group would miss it.
            std::memcpy(l.memory() + l.field(4) + 4 * 5, &negative, 4);
        } },
};

TEST_P(LinearKernelLayer, DeclinesWhatOnlyTheTranslationMayDo)
{
    for (const DeclineCase& decline : kDeclineCases) {
        SCOPED_TRACE(decline.name);
        // Built anew for each case, so damage to one layer's data does not carry over to the next.
        ModuleLayer layer(*state_, decline.layer, 7);
        std::uint32_t record = layer.record;
        std::uint32_t output = layer.output;
        std::uint32_t input = layer.input;
        decline.spoil(layer, record, output, input);
        std::vector<std::uint8_t> outputBefore;
        // Widened to 64 bits so that the sum cannot wrap for an address near the top of the 32-bit
        // range. When the outputs would run past the end there are no 64 bytes to compare, and
        // only the return value is checked.
        const bool outputInMemory = std::uint64_t { output } + 64 <= layer.memorySize();
        // Saved after the damage is done, because the output may now lie over the input, the
        // record or the stack scratch.
        if (outputInMemory)
            outputBefore.assign(layer.memory() + output, layer.memory() + output + 64);
        EXPECT_EQ(ov_rnnoise_linear_layer(&state_->module, record, output, input), 0);
        if (outputInMemory) {
            EXPECT_TRUE(std::equal(outputBefore.begin(), outputBefore.end(), layer.memory() + output));
        }
    }
}

// Runs both tests above once per native path; the fixture skips a path the CPU lacks.
INSTANTIATE_TEST_SUITE_P(
    Paths, LinearKernelLayer, ::testing::ValuesIn(ov::test::kKernelPaths), ov::test::kernelPathName);

// Switched to the translation, the kernel takes nothing.
TEST(LinearKernel, TranslatedPathLeavesEveryLayerToTheTranslation)
{
    // Declared before the layer so that it is destroyed after it, as the layer frees its arrays in
    // this denoiser's memory.
    const StatePtr state(rnnoise_create(nullptr));
    ASSERT_TRUE(state);
    state->env.kernelPath = KernelPath::translated;
    ModuleLayer layer(*state, kFloatLayer, 3);
    EXPECT_EQ(ov_rnnoise_linear_layer(&state->module, layer.record, layer.output, layer.input), 0);
}

} // namespace

#endif
