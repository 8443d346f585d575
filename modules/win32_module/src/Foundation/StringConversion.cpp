#include "zelvane/Foundation/StringConversion.h"

#include <climits>
#include <cstdint>

#include <fmt/format.h>

namespace zelvane {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
// What `decodeNext` gives for an ill-formed sequence; no code point has this value.
constexpr char32_t illFormed = 0xFFFFFFFF;

// The range that the second byte of a sequence must lie in, by lead byte;
// the later continuation bytes are always 0x80..0xBF.
struct SequenceForm {
    int length;
    uint8_t secondLow;
    uint8_t secondHigh;
};

SequenceForm sequenceForm(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Decodes the code point at `position` and moves past it. An ill-formed
// sequence consumes its maximal subpart (at least one byte) and yields `illFormed`.
char32_t decodeNext(std::string_view text, size_t& position)
{
    const auto lead = static_cast<uint8_t>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    const auto form = sequenceForm(lead);
    if (form.length == 0) {
        return illFormed;
    }
    char32_t codePoint = lead & (0xFF >> (form.length + 1));
    for (int index = 1; index < form.length; ++index) {
        if (position == text.size()) {
            return illFormed;
        }
        const auto byte = static_cast<uint8_t>(text[position]);
        const uint8_t low = index == 1 ? form.secondLow : 0x80;
        const uint8_t high = index == 1 ? form.secondHigh : 0xBF;
        if (byte < low || byte > high) {
            return illFormed;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
        ++position;
    }
    return codePoint;
}

void appendUtf16(std::wstring& out, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        out.push_back(static_cast<wchar_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
}

}

Win32Result<std::wstring> utf8ToUtf16(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    // The byte count travels as a signed 32-bit length, as the Windows call takes it.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return {"InvalidParameter", {}};
    }
    std::wstring units;
    units.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        const char32_t codePoint = decodeNext(text, position);
        appendUtf16(units, codePoint == illFormed ? replacementCharacter : codePoint);
    }
    return {{}, std::move(units)};
}

bool isValidUtf8(std::string_view text)
{
    for (size_t position = 0; position < text.size();) {
        if (decodeNext(text, position) == illFormed) {
            return false;
        }
    }
    return true;
}

std::string escapeInvalidUtf8(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        const size_t start = position;
        if (decodeNext(text, position) != illFormed) {
            escaped.append(text.substr(start, position - start));
            continue;
        }
        for (size_t index = start; index < position; ++index) {
            escaped += fmt::format("\\x{:02X}", static_cast<uint8_t>(text[index]));
        }
    }
    return escaped;
}

}
