#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Envelope.h"

namespace zelvane::sentry {
namespace {

TEST(EnvelopeTest, FormatsTimestampsAsTheCLibraryDoes)
{
    for (time_t seconds : {time_t(0), time_t(951782400), time_t(951868799), time_t(1709164800), time_t(1735689599), time_t(4102444799)}) {
        SCOPED_TRACE(seconds);
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        char expected[32];
        std::strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%S.042Z", &parts);
        std::string formatted(TimestampLength, ' ');
        formatTimestamp(timespec{seconds, 42999999}, formatted.data());
        EXPECT_EQ(formatted, expected);
    }
}

TEST(EnvelopeTest, EventIdsRoundTripAsVersion4Uuids)
{
    sentry_uuid_t id = newUuid();
    std::string text = uuidHex(id);
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(text[12], '4');
    auto parsed = parseUuidHex(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(uuidHex(*parsed), text);
    EXPECT_FALSE(parseUuidHex(text.substr(1)));
    EXPECT_FALSE(parseUuidHex(std::string(32, 'g')));
}

}
}
