#include "zelvane/Codec/Base64Url.h"

#include <array>

namespace zelvane::base64url {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int8_t invalid = -1;

constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table{};
    table.fill(invalid);
    for (size_t index = 0; index < alphabet.size(); ++index) {
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<int8_t>(index);
    }
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

// Appends the first `count` symbols of the 24-bit `block`, six bits each.
void appendSymbols(std::string& text, uint32_t block, size_t count)
{
    for (size_t symbol = 0; symbol < count; ++symbol) {
        text += alphabet[block >> (18 - 6 * symbol) & 0x3F];
    }
}

// Every whole block of three bytes gives four symbols; a last block of one or
// two bytes gives two or three, without padding.
template <class Bytes>
std::string encodeBytes(const Bytes& bytes)
{
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    auto byteAt = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])); };
    size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        appendSymbols(text, byteAt(index) << 16 | byteAt(index + 1) << 8 | byteAt(index + 2), 4);
    }
    const size_t rest = bytes.size() - index;
    if (rest > 0) {
        const uint32_t second = rest == 2 ? byteAt(index + 1) << 8 : 0;
        appendSymbols(text, byteAt(index) << 16 | second, rest + 1);
    }
    return text;
}

// The symbols without their padding, after checking that the padding is what the symbols need.
std::string_view unpadded(std::string_view text)
{
    const size_t firstPad = text.find('=');
    if (firstPad == std::string_view::npos) {
        return text;
    }
    const std::string_view symbols = text.substr(0, firstPad);
    const std::string_view padding = text.substr(firstPad);
    const size_t expectedPadding = (4 - symbols.size() % 4) % 4;
    if (padding.find_first_not_of('=') != std::string_view::npos || padding.size() != expectedPadding
        || expectedPadding == 3) {
        throw ParseError("base64url: wrong padding");
    }
    return symbols;
}

}

std::string encode(const std::vector<uint8_t>& bytes)
{
    return encodeBytes(bytes);
}

std::string encode(std::string_view bytes)
{
    return encodeBytes(bytes);
}

std::vector<uint8_t> decode(std::string_view text)
{
    const std::string_view symbols = unpadded(text);
    if (symbols.size() % 4 == 1) {
        throw ParseError("base64url: last block of one symbol");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(symbols.size() * 3 / 4);
    uint32_t block = 0;
    int bits = 0;
    for (char symbol : symbols) {
        const int8_t value = decodeTable[static_cast<unsigned char>(symbol)];
        if (value == invalid) {
            throw ParseError(std::string("base64url: invalid symbol '") + symbol + "'");
        }
        block = block << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(block >> bits & 0xFF));
        }
    }
    // The bits of a last partial block that make no byte must be zero, so
    // that every byte string has exactly one spelling.
    if ((block & ((1u << bits) - 1)) != 0) {
        throw ParseError("base64url: non-zero bits after the last byte");
    }
    return bytes;
}

}
