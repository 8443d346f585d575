/*
 * Checks the login page's two input rules with tables of text cases, then reaches the same checks
 * the way page script does. The tables measure length in UTF-8 bytes, not characters or UTF-16
 * units. Each row carries its expected answer and a label that gtest prints when that row fails.
 * The last test registers a fresh page as a global asset, finds it again by class name, and calls
 * both checks by name through the engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sciter/SciterAsset.h"
#include "zelvane/UI/NativeLoginPage.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

std::u16string repeated(std::u16string_view piece, std::size_t times)
{
    std::u16string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// One table row: the input, the expected answer, and a label streamed into the failure message.
struct TextCase {
    std::u16string text;
    bool valid;
    const char* what;
};

TEST(NativeLoginPageTest, EmailNeedsThreeTo256BytesAroundOneAtWithoutWhiteSpace)
{
    // Limits count UTF-8 bytes. 127 'a' + '@' + 128 'b' is 256 bytes and passes, and one more 'b'
    // fails. 127 é (254 bytes) plus "@b" is 256 bytes in only 129 characters. The emoji is two
    // UTF-16 units but four bytes. Extra '@' signs, even adjacent ones, are accepted.
    const TextCase cases[] = {
        {u"a@b", true, "3 bytes"},
        {u"ab", false, "2 bytes"},
        {u"a@", false, "nothing after @"},
        {u"@b", false, "nothing before @"},
        {u"", false, "empty"},
        {repeated(u"a", 127) + u"@" + repeated(u"b", 128), true, "256 bytes"},
        {repeated(u"a", 127) + u"@" + repeated(u"b", 129), false, "257 bytes"},
        {u"a b@c", false, "space before @"},
        {u"a@b c", false, "space after @"},
        {u"a\t@b", false, "tab"},
        {u" a@b", false, "leading space"},
        {u"a@b\n", false, "trailing newline"},
        {u"a@b@c", true, "second @"},
        {u"a@@b", true, "two @ in a row"},
        {u"\u00e9@\u00e9", true, "two-byte characters"},
        {repeated(u"\u00e9", 127) + u"@b", true, "256 bytes in 129 characters"},
        {repeated(u"\u00e9", 127) + u"@bc", false, "257 bytes in 130 characters"},
        {u"\U0001F600@\U0001F600", true, "four-byte characters"},
    };
    // The direct checks run on a page built from a default-constructed engine handle.
    NativeLoginPage page{EngineHandle()};
    for (const TextCase& testCase : cases) {
        EXPECT_EQ(page.isValidEmail(testCase.text), testCase.valid) << testCase.what;
    }
}

TEST(NativeLoginPageTest, PasswordNeedsTenTo128Bytes)
{
    // 5 é are 10 bytes and pass, but 4 é plus 'p' are 9 bytes and fail although both are 5
    // characters. 32 emoji make exactly 128 bytes.
    const TextCase cases[] = {
        {repeated(u"p", 9), false, "9 bytes"},
        {repeated(u"p", 10), true, "10 bytes"},
        {repeated(u"p", 128), true, "128 bytes"},
        {repeated(u"p", 129), false, "129 bytes"},
        {u"", false, "empty"},
        {u"with space", true, "white space is allowed"},
        {repeated(u"\u00e9", 5), true, "5 two-byte characters"},
        {repeated(u"\u00e9", 4) + u"p", false, "9 bytes in 5 characters"},
        {repeated(u"\U0001F600", 32), true, "128 bytes of four-byte characters"},
        {repeated(u"\U0001F600", 32) + u"p", false, "129 bytes of four-byte characters and one"},
    };
    NativeLoginPage page{EngineHandle()};
    for (const TextCase& testCase : cases) {
        EXPECT_EQ(page.isValidPassword(testCase.text), testCase.valid) << testCase.what;
    }
}

TEST(NativeLoginPageTest, ScriptsReachBothChecksByName)
{
    // A local guard whose destructor runs when the test leaves, also when an ASSERT returns early.
    const testing::EngineShutdownAtEnd shutdown;
    // The page is handed over as a raw pointer and then looked up again by its class name, as page
    // script would find it.
    ASSERT_TRUE(sciter::SciterSetGlobalAsset(new NativeLoginPage(EngineHandle())));
    sciter::AssetHead* page = sciter::SciterGetGlobalAsset("NativeLoginPage");
    ASSERT_NE(page, nullptr);
    // The passport rows pair each method name with its argument count, and both checks take one
    // argument.
    const ScriptPassport* passport = page->entryPoints->getPassport(page);
    const std::vector<std::pair<std::string, std::size_t>> expected = {{"isValidEmail", 1}, {"isValidPassword", 1}};
    EXPECT_EQ(testing::methodRows(*passport), expected);

    // The boolean answer comes back as a script value whose integer data is 1 for true.
    const sciter::Value email = testing::stringValue(u"player@example.test");
    sciter::Value result;
    ASSERT_TRUE(sciter::SciterCallAssetMethod(page, "isValidEmail", std::span(&email, 1), &result));
    std::int32_t valid = 0;
    ASSERT_EQ(sciter::ValueIntData(&result, &valid), sciter::ValueResult::Ok);
    EXPECT_EQ(valid, 1);
    // A number is checked in its text form: "1234567890" is ten bytes.
    const sciter::Value number = testing::integerValue(1234567890);
    ASSERT_TRUE(sciter::SciterCallAssetMethod(page, "isValidPassword", std::span(&number, 1), &result));
    ASSERT_EQ(sciter::ValueIntData(&result, &valid), sciter::ValueResult::Ok);
    EXPECT_EQ(valid, 1);
}

}
}
