#include "Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64Test, RoundTripsEveryTailLength)
{
    // 0 to 3 bytes past a whole group, and every byte value.
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 32u, 64u, 256u}) {
        const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + size);
        const auto back = decodeBase64(encodeBase64(bytes));
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, bytes) << size;
    }
    EXPECT_EQ(encodeBase64(bytesOf("foobar")), "Zm9vYmFy");
    EXPECT_EQ(encodeBase64(bytesOf("fo")), "Zm8=");
}

TEST(Base64Test, DecodingRefusesEveryTextThatIsNotTheCanonicalForm)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"Zm9vYg==", true},
        {"Zm9vYmE=", true},
        {"", true},
        {"Zm9vYg", false},    // padding left out
        {"Zm9vYg=", false},   // length not a multiple of 4
        {"Zm9v\nYg==", false}, // a line break
        {" Zm9vYg==", false},
        {"Zm9vYh==", false},  // unused bits of the last digit set
        {"Zm9vYmF=", false},
        {"Zg==Zg==", false},  // padding before the end
        {"Z===", false},
        {"Zm9-Yg==", false},  // the URL alphabet
        {"Zm9vYg=A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeBase64(c.text).has_value(), c.ok) << '"' << c.text << '"';
    }
    EXPECT_EQ(*decodeBase64("Zm9vYg=="), bytesOf("foob"));
}

} // namespace
} // namespace ov
