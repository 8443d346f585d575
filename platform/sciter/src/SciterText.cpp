#include "sciter/SciterText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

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

// How many characters at the start of `text` are ASCII, looked at eight bytes at a time.
template <class Char>
std::size_t asciiRun(std::basic_string_view<Char> text)
{
    constexpr std::size_t perWord = sizeof(std::uint64_t) / sizeof(Char);
    constexpr std::uint64_t highBits = sizeof(Char) == 1 ? 0x8080808080808080u : 0xFF80FF80FF80FF80u;
    std::size_t run = 0;
    for (; run + perWord <= text.size(); run += perWord) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + run, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    while (run < text.size() && static_cast<std::make_unsigned_t<Char>>(text[run]) < 0x80) {
        ++run;
    }
    return run;
}

// The first quote, or backslash when `orBackslash`, in `text` from `from`; its size when none.
std::size_t nextQuote(std::string_view text, std::size_t from, bool orBackslash)
{
    const char* start = text.data() + from;
    const std::size_t length = text.size() - from;
    const auto* quote = static_cast<const char*>(std::memchr(start, '"', length));
    const std::size_t searched = quote == nullptr ? length : static_cast<std::size_t>(quote - start);
    const auto* backslash = orBackslash ? static_cast<const char*>(std::memchr(start, '\\', searched)) : nullptr;
    const char* found = backslash != nullptr ? backslash : quote;
    return found == nullptr ? text.size() : static_cast<std::size_t>(found - text.data());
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
    std::size_t bytesRead = 0;
    return utf16FromUtf8(text, text.size(), bytesRead);
}

std::u16string utf16FromUtf8(std::string_view text, std::size_t units, std::size_t& bytesRead)
{
    // No text has more code units than bytes: they are written in place, then cut to length.
    std::u16string out(std::min(units, text.size()), u'\0');
    std::size_t written = 0;
    std::size_t position = 0;
    while (position < text.size() && written < out.size()) {
        // Runs of ASCII, most of any text, go over unit by unit without decoding.
        const std::size_t run = asciiRun(text.substr(position, std::min(text.size() - position, out.size() - written)));
        for (std::size_t byte = 0; byte < run; ++byte) {
            out[written + byte] = static_cast<unsigned char>(text[position + byte]);
        }
        position += run;
        written += run;
        if (position == text.size() || written == out.size()) {
            break;
        }
        std::size_t next = position;
        const char32_t codePoint = decodeUtf8(text, next);
        if (codePoint < 0x10000) {
            out[written++] = static_cast<char16_t>(codePoint);
        } else if (written + 2 <= out.size()) {
            out[written++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            break;
        }
        position = next;
    }
    out.resize(written);
    bytesRead = position;
    return out;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Runs of ASCII go over byte by byte, written in place.
        const std::size_t run = i + asciiRun(text.substr(i));
        if (run > i) {
            const std::size_t start = out.size();
            out.resize(start + (run - i));
            for (std::size_t unit = i; unit < run; ++unit) {
                out[start + unit - i] = static_cast<char>(text[unit]);
            }
            i = run;
            if (i == text.size()) {
                break;
            }
        }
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
    std::size_t i = 0;
    while (i < json.size()) {
        // Everything up to the next quote, or backslash in a string, goes over as it is.
        const std::size_t end = nextQuote(json, i, inString);
        result.append(json.substr(i, end - i));
        i = end;
        if (i == json.size()) {
            break;
        }
        if (json[i] == '\\') {
            i += appendEscape(json, i, result);
        } else {
            inString = !inString;
            result += json[i++];
        }
    }
    return result;
}

}
