#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvane/UI/ScriptJson.h"

namespace zelvane {
namespace {

using nlohmann::json;

const std::string replacement = "\xEF\xBF\xBD";

// What a page's JSON.stringify writes, read back as the page's JSON.parse reads it, with U+FFFD
// for what UTF-8 cannot hold.
TEST(ScriptJsonTest, ReadsUnpairedSurrogateEscapesAsReplacementCharacters)
{
    struct Row {
        std::u16string text;
        json value;
    };
    const std::vector<Row> rows = {
        {uR"({"accountName":"\ud800"})", {{"accountName", replacement}}},
        {uR"(["\udc00", "a\uDBFFb", "\ud800\u0041", "\ud800\ud800\udc00"])",
         {replacement, "a" + replacement + "b", replacement + "A", replacement + "\xF0\x90\x80\x80"}},
        {uR"({"\udfff":1})", {{replacement, 1}}},
        // A pair stays the character it stands for, also in a pair of upper-case digits.
        {uR"(["\ud83d\ude00", "\uD83D\uDE00"])", {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}},
        // An escaped backslash followed by letters is no escape; an escaped quote ends nothing.
        {uR"(["\\ud800", "\"\ud800"])", {"\\ud800", "\"" + replacement}},
        // A lone surrogate in the text itself, which the engine's conversion already replaces.
        {u"[\"\xD800\"]", {replacement}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.dump());
        EXPECT_EQ(parseScriptJson(row.text), row.value);
    }
}

TEST(ScriptJsonTest, MalformedTextStillFails)
{
    for (const std::u16string text : {u"{", uR"(["\ud80"])", uR"(\ud800)", uR"(["\ud800)", u""}) {
        EXPECT_THROW(parseScriptJson(text), json::parse_error);
    }
}

}
}
