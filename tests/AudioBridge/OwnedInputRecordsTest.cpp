/*
 * Pins the byte layout of the records exchanged with the driver, so that a change to a size, an
 * offset or a selector fails here first. Requests are built through the OwnedInputRecords
 * functions and compared with bytes written out by hand, while replies are assembled as raw bytes
 * and passed to the decoders. Decoding and acceptance are separate steps: a wrong length gives no
 * record at all, and a record of the right length still has to pass its own check of the contents.
 */
#include "OwnedInputRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace ov {
namespace {

using R = OwnedInputRecords;

// Little-endian bytes of a word, as the driver contract writes them.
std::vector<std::uint8_t> le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Copies a byte range out of any of the record types, so that it compares with a plain vector and
// prints on failure. There is no range check: offset + width must stay within the record.
template <typename Bytes>
std::vector<std::uint8_t> slice(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    return {bytes.begin() + offset, bytes.begin() + offset + width};
}

TEST(OwnedInputRecords, SizesAndSelectorsArePinned)
{
    EXPECT_EQ(R::descriptionBytes, 88u);
    EXPECT_EQ(R::challengeBytes, 72u);
    EXPECT_EQ(R::openBytes, 136u);
    EXPECT_EQ(R::frameBytes, 1960u);
    EXPECT_EQ(R::closeBytes, 24u);
    // 40 bytes come before the samples: 40 + 480 * 4 = 1960.
    EXPECT_EQ(R::frameBytes, R::frameSamplesOffset + 480 * sizeof(float));
    // The signature area starts at 136 - 76 = 60, right after its four-byte length at 56.
    EXPECT_EQ(R::openBytes, R::openSignatureOffset + 76);
    EXPECT_EQ(R::magic, 0x4F564931u);
    // The lowest byte goes first, so the word reads backwards in memory.
    EXPECT_EQ(slice(le32(R::magic), 0, 4), (std::vector<std::uint8_t>{'1', 'I', 'V', 'O'}));
    EXPECT_EQ(R::descriptionSelector, 0x6F76496Eu);
    EXPECT_EQ(R::challengeSelector, 0x6F764368u);
    EXPECT_EQ(R::openSelector, 0x6F764F70u);
    EXPECT_EQ(R::frameSelector, 0x6F764672u);
    EXPECT_EQ(R::closeSelector, 0x6F76436Cu);
}

TEST(OwnedInputRecords, RequestsPutEveryFieldAtItsOffset)
{
    // All the bytes within each value differ, so a swapped order or exchanged arguments would show
    // up in the comparison.
    const R::Header header = R::makeHeader(0x1122334455667788ull, 0x99AABBCCDDEEFF01ull);
    EXPECT_EQ(slice(header, 0, 4), le32(R::magic));
    EXPECT_EQ(slice(header, 4, 4), le32(2));
    EXPECT_EQ(slice(header, 8, 8), (std::vector<std::uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(slice(header, 16, 8), (std::vector<std::uint8_t>{0x01, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99}));

    R::Nonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = std::uint8_t(0xC0 + i);
    R::OpenRequest open = R::makeOpenRequest(header, nonce);
    EXPECT_EQ(slice(open, 0, 24), slice(header, 0, 24));
    EXPECT_EQ(slice(open, 24, 32), slice(nonce, 0, 32));
    // Header and nonce fill 24 + 32 = 56 bytes. The other 80 must be zero until a signature is
    // set.
    EXPECT_EQ(slice(open, 56, 80), std::vector<std::uint8_t>(80, 0));

    const std::vector<std::uint8_t> signature(70, 0x5A);
    ASSERT_TRUE(R::setSignature(open, signature));
    EXPECT_EQ(slice(open, 56, 4), le32(70));
    EXPECT_EQ(slice(open, 60, 70), signature);
    // The 70 bytes end at 60 + 70 = 130, and the remaining six up to 136 stay zero.
    EXPECT_EQ(slice(open, 130, 6), std::vector<std::uint8_t>(6, 0));
    // A shorter signature later leaves no bytes of the longer one behind.
    ASSERT_TRUE(R::setSignature(open, std::vector<std::uint8_t>(8, 0x11)));
    // Eight bytes end at 68, so everything from there to 136 must have been cleared again.
    EXPECT_EQ(slice(open, 68, 68), std::vector<std::uint8_t>(68, 0));

    const R::OpenRequest before = open;
    // An empty signature and one of 73 bytes are both refused, and the request keeps the earlier
    // signature untouched instead of ending up half written.
    EXPECT_FALSE(R::setSignature(open, {}));
    EXPECT_FALSE(R::setSignature(open, std::vector<std::uint8_t>(73, 1)));
    EXPECT_EQ(open, before);

    float samples[480];
    for (int i = 0; i < 480; ++i)
        samples[i] = float(i) / 1000.0f - 0.2f;
    R::Frame frame;
    // Filled with a non-zero pattern first, so a field that fillFrame leaves out, such as the zero
    // word at 36, would still read 0xEE.
    frame.fill(0xEE);
    R::fillFrame(frame, header, samples);
    // The sequence is written separately from the samples and comes after fillFrame here, so the
    // bytes at 24 are known to be its own.
    R::setSequence(frame, 0x0102030405060708ull);
    EXPECT_EQ(slice(frame, 0, 24), slice(header, 0, 24));
    EXPECT_EQ(slice(frame, 24, 8), (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(slice(frame, 32, 4), le32(480));
    EXPECT_EQ(slice(frame, 36, 4), le32(0));
    EXPECT_EQ(slice(frame, 40, 4), le32(std::bit_cast<std::uint32_t>(samples[0])));
    // The last sample sits at 40 + 479 * 4 = 1956. Samples are compared by bit pattern, so they
    // must be stored without scaling or rounding.
    EXPECT_EQ(slice(frame, 1956, 4), le32(std::bit_cast<std::uint32_t>(samples[479])));
    EXPECT_EQ(R::sequence(frame), 0x0102030405060708ull);
    EXPECT_EQ(R::sample(frame, 123), samples[123]);
}

struct DescriptionCase {
    const char* name;
    std::size_t size;
    std::uint32_t magic, version, rate, channels, ready;
    // Whether a record comes back at all, which depends on the size alone in these cases; usable
    // then judges the fields.
    bool decodes;
    bool usable;
};

// gtest finds this by argument lookup and prints the case name on failure instead of a dump of the
// struct's bytes.
void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.name; }

class DescriptionDecoding : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionDecoding, AcceptsOnlyTheReadyStereo48kRecord)
{
    const DescriptionCase& c = GetParam();
    // Bytes that are not set below stay 0xFF. The ready case is still usable, so the check does
    // not rely on them being zero.
    std::vector<std::uint8_t> bytes(c.size, 0xFF);
    // The last field ends at 44 + 4 = 48, so smaller buffers are left alone. The 87 and 89 byte
    // cases do get valid fields, which leaves the length as the only reason to refuse them.
    if (c.size >= 48) {
        R::writeU32(bytes, 0, c.magic);
        R::writeU32(bytes, 4, c.version);
        R::writeU32(bytes, 8, c.rate);
        R::writeU32(bytes, 12, c.channels);
        R::writeU32(bytes, 44, c.ready);
    }
    const auto description = R::decodeDescription(bytes);
    ASSERT_EQ(description.has_value(), c.decodes);
    if (description) {
        EXPECT_EQ(description->usable(), c.usable);
    }
}

// Each unusable row of the right length differs from the ready one in a single field, so a failure
// names the check that broke. Ready counts as a flag: any non-zero word will do, even one with
// just the top bit set.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionDecoding,
    ::testing::Values(DescriptionCase{"ready", 88, R::magic, 2, 48000, 2, 1, true, true},
                      DescriptionCase{"anyNonZeroReady", 88, R::magic, 2, 48000, 2, 0x80000000u, true, true},
                      DescriptionCase{"short", 87, R::magic, 2, 48000, 2, 1, false, false},
                      DescriptionCase{"long", 89, R::magic, 2, 48000, 2, 1, false, false},
                      DescriptionCase{"empty", 0, 0, 0, 0, 0, 0, false, false},
                      DescriptionCase{"notReady", 88, R::magic, 2, 48000, 2, 0, true, false},
                      DescriptionCase{"rate44100", 88, R::magic, 2, 44100, 2, 1, true, false},
                      DescriptionCase{"mono", 88, R::magic, 2, 48000, 1, 1, true, false},
                      DescriptionCase{"version1", 88, R::magic, 1, 48000, 2, 1, true, false},
                      DescriptionCase{"byteSwappedMagic", 88, 0x3149564F, 2, 48000, 2, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnedInputRecords, ChallengeDecodesNonceAndDigest)
{
    // The 72 bytes are the magic and version, then 32 bytes of nonce from 8 and 32 of digest from
    // 40.
    std::vector<std::uint8_t> bytes(72, 0);
    R::writeU32(bytes, 0, R::magic);
    R::writeU32(bytes, 4, 2);
    for (std::size_t i = 0; i < 32; ++i) {
        bytes[8 + i] = std::uint8_t(i);
        // A pattern unlike the nonce's, so reading either field from the other's offset would be
        // noticed.
        bytes[40 + i] = std::uint8_t(0xF0 ^ i);
    }
    const auto challenge = R::decodeChallenge(bytes);
    ASSERT_TRUE(challenge.has_value());
    EXPECT_TRUE(challenge->hasMagicAndVersion());
    EXPECT_EQ(challenge->nonce[31], 31);
    EXPECT_EQ(challenge->keyDigest[0], 0xF0);
    EXPECT_EQ(challenge->keyDigest[31], 0xF0 ^ 31);

    // A different version still decodes but fails the check, so callers have to test
    // hasMagicAndVersion as well as the optional.
    R::writeU32(bytes, 4, 3);
    EXPECT_FALSE(R::decodeChallenge(bytes)->hasMagicAndVersion());
    // One byte too many, then one too few: only exactly 72 bytes are decoded.
    bytes.push_back(0);
    EXPECT_FALSE(R::decodeChallenge(bytes).has_value());
    bytes.resize(71);
    EXPECT_FALSE(R::decodeChallenge(bytes).has_value());
}

} // namespace
} // namespace ov
