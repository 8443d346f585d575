#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "Dsn.h"
#include "sentry.h"

namespace zelvane::sentry {
namespace {

TEST(DsnTest, ParsesTheEnvelopeEndpointAndKey)
{
    struct Case {
        const char* dsn;
        const char* envelopeUrl;
        const char* key;
    };
    const Case cases[] = {
        {"https://a3c9e71b02d84f6a9be5c0d17f42e8b3@ingest.example.net/42", "https://ingest.example.net/api/42/envelope/",
            "a3c9e71b02d84f6a9be5c0d17f42e8b3"},
        {"http://key@127.0.0.1:8080/1", "http://127.0.0.1:8080/api/1/envelope/", "key"},
        {"https://key:secret@host/prefix/path/7", "https://host/prefix/path/api/7/envelope/", "key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto dsn = parseDsn(c.dsn);
        ASSERT_TRUE(dsn);
        EXPECT_EQ(dsn->envelopeUrl(), c.envelopeUrl);
        EXPECT_EQ(dsn->publicKey, c.key);
        EXPECT_EQ(dsn->authHeader(), std::string("Sentry sentry_version=7, sentry_key=") + c.key + ", sentry_client=zelvane-crash-report/1.0.0");
    }
}

TEST(DsnTest, RefusesMalformedTexts)
{
    for (const char* text : {"", "https://host/1", "ftp://key@host/1", "https://@host/1", "https://key@/1", "https://key@host/",
             "https://key@host/1?x=2", "https://key@host/../1", "https://ke y@host/1", "https://key\r\nX: y@host/1", "https://key@host"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseDsn(text));
    }
}

TEST(DsnTest, InitFailsOnAMalformedDsnAndCapturesNothing)
{
    sentry_options_t* options = sentry_options_new();
    sentry_options_set_dsn(options, "not a dsn");
    EXPECT_EQ(sentry_init(options), 1);
    sentry_uuid_t id = sentry_capture_event(sentry_value_new_event());
    EXPECT_TRUE(std::all_of(std::begin(id.bytes), std::end(id.bytes), [](unsigned char byte) { return byte == 0; }));
}

}
}
