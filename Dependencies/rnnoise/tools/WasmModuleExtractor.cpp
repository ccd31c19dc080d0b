// Build-time tool: pulls the WebAssembly module out of the npm package's
// JavaScript loader, where it is embedded as one base64 string literal, and
// writes it as a binary .wasm file for wasm2c.
//
//   rnnoise_wasm_extract <rnnoise.js> <out.wasm>
//
// A module starts with the bytes 00 61 73 6d ("\0asm"), which base64 encodes
// as "AGFzbQ"; the loader must hold exactly one such literal, so a package
// update that changes the layout fails the build instead of translating the
// wrong bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kModuleMarker = "AGFzbQ";

// Value of one base64 digit, or -1 for any other character.
constexpr std::array<int, 256> makeDigitTable()
{
    std::array<int, 256> table{};
    table.fill(-1);
    constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < digits.size(); ++i)
        table[static_cast<unsigned char>(digits[i])] = static_cast<int>(i);
    return table;
}

constexpr std::array<int, 256> kDigitValue = makeDigitTable();

bool isBase64Char(char c)
{
    return kDigitValue[static_cast<unsigned char>(c)] >= 0 || c == '=';
}

// Decodes padded base64; nullopt on a malformed string.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = kDigitValue[static_cast<unsigned char>(text[i])];
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
        }
    }
    return bytes;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "rnnoise_wasm_extract: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: rnnoise_wasm_extract <rnnoise.js> <out.wasm>");
    const std::filesystem::path inputPath = argv[1];
    const std::filesystem::path outputPath = argv[2];

    std::ifstream input(inputPath, std::ios::binary);
    if (!input)
        return fail("cannot read " + inputPath.string());
    const std::string script{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};

    const std::size_t start = script.find(kModuleMarker);
    if (start == std::string::npos)
        return fail("no embedded WebAssembly module in " + inputPath.string());
    std::size_t end = start;
    while (end < script.size() && isBase64Char(script[end]))
        ++end;
    if (script.find(kModuleMarker, end) != std::string::npos)
        return fail("more than one embedded WebAssembly module in " + inputPath.string());

    const auto module = decodeBase64(std::string_view(script).substr(start, end - start));
    // Magic "\0asm" then format version 1, little-endian.
    constexpr std::array<std::uint8_t, 8> header{0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
    if (!module || module->size() < header.size() || !std::equal(header.begin(), header.end(), module->begin()))
        return fail("the embedded module is not valid base64 WebAssembly version 1");

    std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(module->data()), static_cast<std::streamsize>(module->size()));
    output.close();
    if (!output) {
        std::error_code ignored;
        std::filesystem::remove(outputPath, ignored);
        return fail("cannot write " + outputPath.string());
    }
    return 0;
}
