/*
 * Checks verifyEd25519 from both sides: a published vector ties it to the standard, and freshly
 * signed data shows that a change to one input is enough for a refusal. The second test first
 * proves its unchanged triple valid, then varies it one part at a time.
 */
#include "Ed25519.h"

#include "Ed25519Signer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov {
namespace {

// Reads two digits per byte, so "72" gives 0x72. A last unpaired digit is dropped silently, and
// std::stoi throws when a pair does not start with a hex digit.
std::vector<std::uint8_t> hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(Ed25519Test, AcceptsThePublishedTestVector)
{
    // RFC 8032, section 7.1, test 2: a one-byte message.
    const auto key = hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto signature = hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                               "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const std::vector<std::uint8_t> message{0x72};
    EXPECT_TRUE(verifyEd25519(key, message, signature));
}

TEST(Ed25519Test, RefusesEveryChangeOfKeyMessageOrSignature)
{
    const test::Ed25519Signer signer;
    const test::Ed25519Signer other;
    const std::string text = R"({"items":[]})";
    const std::vector<std::uint8_t> message(text.begin(), text.end());
    const auto key = signer.publicKey();
    const auto signature = signer.sign(message);
    // Without this baseline the refusals below would prove nothing, since a verifier that refuses
    // everything would pass them too.
    ASSERT_TRUE(verifyEd25519(key, message, signature));

    auto changedMessage = message;
    changedMessage.back() ^= 1;
    auto longerMessage = message;
    longerMessage.push_back('\n');
    auto flipped = signature;
    // One bit of byte 10 changes, in the first 32-byte half of the signature; the length stays 64,
    // so only the mathematics can refuse it.
    flipped[10] ^= 0x40;
    // The short copies lose just their last byte, leaving 31 and 63 bytes, so a length check that
    // is off by one shows up.
    const std::vector<std::uint8_t> shortKey(key.begin(), key.end() - 1);
    const std::vector<std::uint8_t> shortSignature(signature.begin(), signature.end() - 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> key, message, signature;
    };
    const Case cases[] = {
        {"message changed", key, changedMessage, signature},
        {"newline appended", key, longerMessage, signature},
        {"signature bit flipped", key, message, flipped},
        {"another key", other.publicKey(), message, signature},
        {"31-byte key", shortKey, message, signature},
        {"63-byte signature", key, message, shortSignature},
        {"no signature", key, message, {}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(verifyEd25519(c.key, c.message, c.signature)) << c.name;
}

} // namespace
} // namespace ov
