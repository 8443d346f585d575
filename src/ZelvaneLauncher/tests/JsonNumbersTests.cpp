/*
 * Checks that int32FromJson turns a JSON number or boolean into an int32_t. Floating values are
 * cut toward zero when they fit, integers keep only their low 32 bits, and anything else raises
 * the library's exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelvane/Launcher/JsonNumbers.h"

namespace zelvane {
namespace {

using nlohmann::json;

TEST(Int32FromJsonTest, CutsFloatingValuesTowardZeroUpToTheInt32Edges)
{
    // Integers wrap rather than throw: 4294967297 is 2^32 + 1 and gives 1, 2147483648 gives the
    // minimum, and the all-ones uint64 gives -1. A fraction past an edge, as in 2147483647.99, is
    // cut back to that edge.
    const std::vector<std::pair<json, int32_t>> cases = {
        {12.9, 12},
        {-12.9, -12},
        {-0.7, 0},
        {2147483647.0, 2147483647},
        {2147483647.99, 2147483647},
        {-2147483648.0, std::numeric_limits<int32_t>::min()},
        {-2147483648.99, std::numeric_limits<int32_t>::min()},
        {4294967297LL, 1},
        {2147483648LL, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<uint64_t>::max(), -1},
        {true, 1},
        {false, 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(int32FromJson(value), expected) << value;
    }
}

TEST(Int32FromJsonTest, FloatingValuesBeyondInt32AndTextsRaiseTheLibraryErrors)
{
    // Floating values past either edge, infinities and NaN raise out_of_range, unlike the integers
    // above.
    for (const json& value : {json(2147483648.0), json(-2147483649.0), json(3e9), json(1e68), json(-1e68),
                             json(std::numeric_limits<double>::infinity()), json(std::nan(""))}) {
        EXPECT_THROW(int32FromJson(value), json::out_of_range) << value;
    }
    // A literal too large for a double also ends in out_of_range.
    EXPECT_THROW(int32FromJson(json::parse("1e400")), json::out_of_range);
    try {
        int32FromJson(json(3e9));
        ADD_FAILURE();
    } catch (const json::out_of_range& error) {
        EXPECT_STREQ(error.what(), "[json.exception.out_of_range.406] number overflow: 3000000000.0 does not fit in a "
                                   "32-bit integer");
    }
    EXPECT_THROW(int32FromJson(json("1")), json::type_error);
    EXPECT_THROW(int32FromJson(json(nullptr)), json::type_error);
}

}
}
