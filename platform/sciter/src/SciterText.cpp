#include "sciter/SciterText.h"

#include <optional>

namespace zelvane::sciter {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

struct Sequence {
    std::size_t length;
    char32_t leadBits;
    char32_t smallest; // anything below has a shorter form and is malformed here
};

std::optional<Sequence> sequenceOf(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0) {
        return Sequence{2, char32_t(lead & 0x1F), 0x80};
    }
    if ((lead & 0xF0) == 0xE0) {
        return Sequence{3, char32_t(lead & 0x0F), 0x800};
    }
    if ((lead & 0xF8) == 0xF0) {
        return Sequence{4, char32_t(lead & 0x07), 0x10000};
    }
    return std::nullopt;
}

std::optional<char32_t> decodeSequence(std::string_view bytes, const Sequence& sequence)
{
    char32_t codePoint = sequence.leadBits;
    for (std::size_t i = 1; i < sequence.length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < sequence.smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return std::nullopt;
    }
    return codePoint;
}

// Decodes one code point at text[position] and moves position past it; a malformed
// sequence yields U+FFFD and skips one byte.
char32_t decodeUtf8(std::string_view text, std::size_t& position)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    const auto sequence = sequenceOf(lead);
    if (sequence && position + sequence->length <= text.size()) {
        if (const auto codePoint = decodeSequence(text.substr(position), *sequence)) {
            position += sequence->length;
            return *codePoint;
        }
    }
    ++position;
    return ReplacementCharacter;
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr std::size_t EscapeLength = 6;
constexpr std::string_view ReplacementEscape = "\\ufffd";

// The code unit of the "\uXXXX" escape at `at`, if one stands there.
std::optional<char16_t> escapedUnit(std::string_view json, std::size_t at)
{
    if (at + EscapeLength > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
        return std::nullopt;
    }
    char16_t unit = 0;
    for (std::size_t i = at + 2; i < at + EscapeLength; ++i) {
        const char digit = json[i];
        unit <<= 4;
        if (digit >= '0' && digit <= '9') {
            unit |= digit - '0';
        } else if (digit >= 'a' && digit <= 'f') {
            unit |= digit - 'a' + 10;
        } else if (digit >= 'A' && digit <= 'F') {
            unit |= digit - 'A' + 10;
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

// Appends the escape at `at` (a backslash inside a string) to `result`; answers its length.
std::size_t appendEscape(std::string_view json, std::size_t at, std::string& result)
{
    const std::optional<char16_t> unit = escapedUnit(json, at);
    if (unit && isHighSurrogate(*unit)) {
        const std::optional<char16_t> next = escapedUnit(json, at + EscapeLength);
        if (next && isLowSurrogate(*next)) {
            result.append(json.substr(at, 2 * EscapeLength));
            return 2 * EscapeLength;
        }
    }
    if (unit && (isHighSurrogate(*unit) || isLowSurrogate(*unit))) {
        result.append(ReplacementEscape);
        return EscapeLength;
    }
    // Any other escape: the backslash and the character it escapes, so that an escaped quote
    // or backslash is never taken for the end of the string or the start of an escape.
    const std::string_view escape = json.substr(at, 2);
    result.append(escape);
    return escape.size();
}

}

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t codePoint = decodeUtf8(text, position);
        if (codePoint < 0x10000) {
            out += static_cast<char16_t>(codePoint);
        } else {
            out += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string withLoneSurrogateEscapesReplaced(std::string_view json)
{
    std::string result;
    result.reserve(json.size());
    bool inString = false;
    for (std::size_t i = 0; i < json.size();) {
        if (inString && json[i] == '\\') {
            i += appendEscape(json, i, result);
            continue;
        }
        inString = json[i] == '"' ? !inString : inString;
        result += json[i++];
    }
    return result;
}

}
