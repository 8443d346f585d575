/*
 * Checks each HashType against known digests of the empty input, "abc" and a million 'a' bytes,
 * and checks that streamed blocks give the same digest as the whole input at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "zelvane/HashGenerator/HashGenerator.h"

namespace zelvane {
namespace {

// Lower-case hex with two digits per byte, the form the expected strings use.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

struct KnownAnswer {
    HashType type;
    std::string empty;
    std::string abc;
    std::string millionA;
};

// Each row holds the expected digests in hex; CRC32's four-byte digest of the empty input is all
// zeros.
const std::vector<KnownAnswer> knownAnswers = {
    {HashType::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {HashType::SHA512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {HashType::SHA3,
     "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26",
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0",
     "3c3a876da14034ab60627c077bb98f7e120a2a5370212dffb3385a18d4f38859ed311d0a9d5141ce9cc5c66ee689b266a8aa18ace8282a0e0db596c90b0a7b87"},
    {HashType::MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
     "7707d6ae4e027c70eea2a935c2296f21"},
    {HashType::CRC32, "00000000", "352441c2", "dc25bfbc"},
};

// One generator serves all four inputs in turn, so state left over from one digest would show up
// in the next; the second "abc" catches exactly that.
TEST(HashGeneratorTest, GivesTheKnownAnswersOfEveryAlgorithm)
{
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    const std::vector<uint8_t> millionA(1'000'000, 'a');
    for (const auto& answer : knownAnswers) {
        auto generator = HashGenerator::create(answer.type);
        SCOPED_TRACE(static_cast<int>(answer.type));
        // The empty vector takes the zero-size path of update.
        EXPECT_EQ(hex(generator->generateHash({})), answer.empty);
        EXPECT_EQ(hex(generator->generateHash(abc)), answer.abc);
        EXPECT_EQ(hex(generator->generateHash(abc)), answer.abc) << "finishing must reset the state";
        EXPECT_EQ(hex(generator->generateHash(millionA)), answer.millionA);
    }
}

TEST(HashGeneratorTest, StreamedBlocksGiveTheDigestOfTheWholeInput)
{
    auto generator = HashGenerator::create(HashType::SHA256);
    const std::vector<uint8_t> block(1000, 'a');
    // 1000 blocks of 1000 bytes are the same million 'a' bytes as in the known answers, so the
    // streamed digest must equal millionA.
    for (int i = 0; i < 1000; ++i) {
        generator->update(block.data(), block.size());
    }
    EXPECT_EQ(hex(generator->finish()), knownAnswers[0].millionA);
    // A finish with no update in between gives the digest of the empty input, showing that the
    // first finish reset the state.
    EXPECT_EQ(hex(generator->finish()), knownAnswers[0].empty);
}

}
}
