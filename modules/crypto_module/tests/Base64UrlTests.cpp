/*
 * Checks base64url against the RFC 4648 vectors, padded input, round trips of random bytes and a
 * list of malformed texts.
 */
#include <gtest/gtest.h>

#include <random>

#include "zelvane/Codec/Base64Url.h"

namespace zelvane {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(Base64UrlTest, EncodesTheRfcVectorsWithoutPadding)
{
    // The last case, bytes fb ff bf, splits into the six-bit values 62, 63, 62, 63, so it covers
    // the two URL-safe symbols '-' and '_'.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64url::encode(plain), encoded);
        EXPECT_EQ(base64url::decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64UrlTest, DecodesCorrectPadding)
{
    EXPECT_EQ(base64url::decode("Zg=="), bytesOf("f"));
    EXPECT_EQ(base64url::decode("Zm8="), bytesOf("fo"));
    EXPECT_EQ(base64url::decode("Zm9v"), bytesOf("foo"));
}

TEST(Base64UrlTest, RoundTripsEveryLengthOfRandomBytes)
{
    std::mt19937 random(42);
    // Lengths 0 to 99 hit every remainder modulo 3, so every shape of last block is encoded; the
    // fixed seed gives each run the same bytes.
    for (size_t length = 0; length < 100; ++length) {
        std::vector<uint8_t> bytes(length);
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        const auto text = base64url::encode(bytes);
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(base64url::decode(text), bytes);
    }
}

TEST(Base64UrlTest, RejectsTextThatIsNotBase64Url)
{
    // Each text breaks one rule: "AB" leaves the bits 0001 after its byte, "Zg=" has one pad where
    // two are needed, and "Z===" would need three.
    for (const std::string text : {"Zm+v", "Zm/v", "Zm9v!", "Zm 9v", "Zm9\n", "Z", "Zm9vY", "Zg=", "Zg===", "Zm8==",
                                   "Zm9v=", "Z===", "Zg==Zg==", "=Zg", "Zg=a", "Zm9v\xc3\xa4", "AB", "Zh", "Zm9",
                                   "Zm9vYh", "Zm9vYmF", "AB=="}) {
        EXPECT_THROW(base64url::decode(text), base64url::ParseError) << text;
        // ParseError derives from std::domain_error, so it must also be caught as
        // std::logic_error.
        EXPECT_THROW(base64url::decode(text), std::logic_error) << text;
    }
}

}
}
