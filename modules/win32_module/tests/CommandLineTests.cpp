/*
 * Checks how splitCommandLineArguments splits a command line: runs of spaces and tabs, quoted
 * spans, backslashes before a quote, doubled quotes and an unterminated quote.
 */
#include <gtest/gtest.h>

#include "Utility/CommandLine.h"

namespace zelvane {
namespace {

TEST(CommandLineTest, SplitsArgumentsByTheWindowsQuotingRules)
{
    // Backslashes count only before a quote: two and a quote give one backslash and close the
    // span, while three and a quote give one backslash and a literal quote.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {" \t ", {}},
        {"a b\t\tc ", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a\\" b)", {R"(a\)", "b"}},
        {R"("" x)", {"", "x"}},
        {R"("a""b c")", {R"(a"b c)"}},
        {R"("unterminated quote)", {"unterminated quote"}},
        {R"(-LauncherSessionToken="to\"k\\en\\" -GWSIPAddr="127.0.0.1")",
         {R"(-LauncherSessionToken=to"k\\en\)", "-GWSIPAddr=127.0.0.1"}},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(splitCommandLineArguments(arguments), expected) << arguments;
    }
}

}
}
