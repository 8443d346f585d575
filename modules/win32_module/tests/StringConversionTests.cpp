/*
 * Checks utf8ToUtf16 and isValidUtf8 on well-formed text, including embedded zeros and four-byte
 * sequences that become surrogate pairs, and on ill-formed text. It also checks escapeInvalidUtf8,
 * which writes the bytes of ill-formed sequences as hex.
 */
#include <gtest/gtest.h>

#include "zelvane/Foundation/StringConversion.h"

namespace zelvane {
namespace {

// The wide text as UTF-16 units, failing if an element does not fit in one.
std::u16string unitsOf(const std::wstring& text)
{
    std::u16string units;
    for (const wchar_t c : text) {
        // wchar_t may be 32 bits wide, so each element is checked to fit one UTF-16 unit before
        // narrowing. A surrogate pair must therefore arrive as two elements.
        EXPECT_LE(static_cast<uint32_t>(c), 0xFFFFu);
        units.push_back(static_cast<char16_t>(c));
    }
    return units;
}

using ConversionCases = std::vector<std::pair<std::string, std::u16string>>;

void expectConversions(const ConversionCases& cases, bool wellFormed)
{
    for (const auto& [utf8, utf16] : cases) {
        const auto result = utf8ToUtf16(utf8);
        EXPECT_EQ(result.error, "") << ::testing::PrintToString(utf8);
        EXPECT_EQ(unitsOf(result.value), utf16) << ::testing::PrintToString(utf8);
        EXPECT_EQ(isValidUtf8(utf8), wellFormed) << ::testing::PrintToString(utf8);
    }
}

TEST(Utf8ToUtf16Test, EmptyTextGivesEmptyTextWithoutError)
{
    const auto result = utf8ToUtf16("");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.value, L"");
}

TEST(Utf8ToUtf16Test, ConvertsToUtf16CodeUnits)
{
    expectConversions({
        {"Zelvane", u"Zelvane"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"x\xF0\x90\x80\x80y", u"x\xD800\xDC00y"},
    }, true);
}

TEST(Utf8ToUtf16Test, InvalidSequencesBecomeOneReplacementPerMaximalSubpart)
{
    // A truncated but otherwise valid start, such as three bytes of a four-byte sequence before
    // "A", gives one replacement. Bytes that cannot begin or continue any valid sequence, as in
    // overlong or surrogate encodings, give one replacement each.
    expectConversions({
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\x80", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xF0\x9F\x98" "A", u"\uFFFDA"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xC3\xC3\xA4", u"\uFFFD\u00E4"},
    }, false);
}

TEST(EscapeInvalidUtf8Test, WritesEachByteOfAnIllFormedSequenceAsHexAndKeepsTheRest)
{
    // In the fourth case, only the first lead byte lacks its continuation, so only it is escaped
    // and the valid pair after it is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain \xC3\xA4", "plain \xC3\xA4"},
        {"a\xFF" "b", "a\\xFFb"},
        {"\xE2\x82x", "\\xE2\\x82x"},
        {"\xC3\xC3\xA4", "\\xC3\xC3\xA4"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeInvalidUtf8(text), escaped) << ::testing::PrintToString(text);
    }
}

}
}
