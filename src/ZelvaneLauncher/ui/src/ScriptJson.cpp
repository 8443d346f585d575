#include "zelvane/UI/ScriptJson.h"

#include <cstdint>
#include <optional>

#include "sciter/SciterText.h"

namespace zelvane {

namespace {

constexpr std::size_t EscapeLength = 6;
constexpr std::string_view ReplacementEscape = "\\ufffd";

// The code unit of the "\uXXXX" escape at `at`, if one stands there.
std::optional<std::uint16_t> escapedUnit(std::string_view json, std::size_t at)
{
    if (at + EscapeLength > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
        return std::nullopt;
    }
    std::uint16_t unit = 0;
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

bool isHighSurrogate(std::uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the escape at `at` (a backslash inside a string) to `result`; answers its length.
std::size_t appendEscape(std::string_view json, std::size_t at, std::string& result)
{
    const std::optional<std::uint16_t> unit = escapedUnit(json, at);
    if (unit && isHighSurrogate(*unit)) {
        const std::optional<std::uint16_t> next = escapedUnit(json, at + EscapeLength);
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

// `json` with every unpaired surrogate escape inside its strings written as "\ufffd";
// anything else, malformed text included, stays as it is.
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

nlohmann::json parseScriptJson(const std::u16string& text)
{
    return nlohmann::json::parse(withLoneSurrogateEscapesReplaced(sciter::utf8FromUtf16(text)));
}

}
