#include <gtest/gtest.h>

#include "sciter/SciterText.h"

namespace zelvane::sciter {
namespace {

TEST(SciterTextTest, RoundTripsEveryPlane)
{
    const std::string text = "a\u00e9\u20ac\U0001F600";
    const std::u16string wide = utf16FromUtf8(text);
    EXPECT_EQ(wide, u"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(wide.size(), 5u);
    EXPECT_EQ(utf8FromUtf16(wide), text);
}

// Runs of ASCII of every length around the eight bytes that are looked at together, between
// characters of every length.
TEST(SciterTextTest, RoundTripsRunsOfAsciiBetweenOtherCharacters)
{
    std::string text;
    std::u16string wide;
    for (std::size_t run = 0; run < 20; ++run) {
        text += std::string(run, 'a') + "\u00e9" + std::string(run, 'b') + "\U0001F600\u20ac";
        wide += std::u16string(run, u'a') + u"\u00e9" + std::u16string(run, u'b') + u"\U0001F600\u20ac";
    }
    EXPECT_EQ(utf16FromUtf8(text), wide);
    EXPECT_EQ(utf8FromUtf16(wide), text);
}

// The first units of a text, as a call's texts are taken one after the other from their bytes.
TEST(SciterTextTest, TakesTheFirstUnitsOfATextAndTheBytesTheyTook)
{
    const std::string text = "ab\u00e9\U0001F600c";
    const struct {
        std::size_t units;
        std::u16string taken;
        std::size_t bytes;
    } cases[] = {
        {0, u"", 0},
        {3, u"ab\u00e9", 4},
        {4, u"ab\u00e9", 4}, // the next character takes two units
        {5, u"ab\u00e9\U0001F600", 8},
        {6, u"ab\u00e9\U0001F600c", 9},
        {100, u"ab\u00e9\U0001F600c", 9},
    };
    for (const auto& testCase : cases) {
        std::size_t bytesRead = 99;
        EXPECT_EQ(utf16FromUtf8(text, testCase.units, bytesRead), testCase.taken) << testCase.units;
        EXPECT_EQ(bytesRead, testCase.bytes) << testCase.units;
    }
}

TEST(SciterTextTest, MalformedInputBecomesReplacementCharacters)
{
    const struct {
        std::string bytes;
        std::u16string text;
    } narrowCases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xE2\x82", u"\uFFFD\uFFFD"},     // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
    };
    for (const auto& testCase : narrowCases) {
        EXPECT_EQ(utf16FromUtf8(testCase.bytes), testCase.text);
    }
    EXPECT_EQ(utf8FromUtf16(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\uFFFDy");
    EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
}

}
}
