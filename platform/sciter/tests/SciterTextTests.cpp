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
