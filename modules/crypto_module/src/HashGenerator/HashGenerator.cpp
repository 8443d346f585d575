/*
 * Backs HashGenerator with a Botan hash function kept in Impl: create turns the HashType into a
 * Botan algorithm name and builds that function, update passes bytes on, and finish takes the
 * digest, after which Botan starts again from an empty state, so one generator can hash input
 * after input.
 */
#include "zelvane/HashGenerator/HashGenerator.h"

#include <string>

#include <botan/hash.h>

#include "zelvane/Assert.h"

namespace zelvane {

namespace {

std::string botanName(HashType type)
{
    switch (type) {
    case HashType::SHA256: return "SHA-256";
    case HashType::SHA512: return "SHA-512";
    case HashType::SHA3: return "SHA-3";
    case HashType::MD5: return "MD5";
    case HashType::CRC32: return "CRC32";
    }
    // Reached only for a value outside the five named cases, such as an integer cast to HashType.
    ZELVANE_ASSERT(false);
    return {};
}

}

class HashGenerator::Impl {
public:
    explicit Impl(std::unique_ptr<Botan::HashFunction> function) : hashFunction(std::move(function)) {}

    std::unique_ptr<Botan::HashFunction> hashFunction;
};

std::unique_ptr<HashGenerator> HashGenerator::create(HashType type)
{
    auto function = Botan::HashFunction::create(botanName(type), "");
    ZELVANE_ASSERT(function != nullptr);
    return std::unique_ptr<HashGenerator>(new HashGenerator(std::make_unique<Impl>(std::move(function))));
}

HashGenerator::HashGenerator(std::unique_ptr<Impl> implementation) : impl(std::move(implementation)) {}

HashGenerator::~HashGenerator() = default;

std::vector<uint8_t> HashGenerator::generateHash(const std::vector<uint8_t>& data)
{
    update(data.data(), data.size());
    return finish();
}

void HashGenerator::update(const uint8_t* data, size_t size)
{
    // An empty input, whose data() may be null, skips the call; hashing zero bytes would change
    // nothing.
    if (size != 0) {
        impl->hashFunction->update(data, size);
    }
}

std::vector<uint8_t> HashGenerator::finish()
{
    // The buffer takes the algorithm's digest size: 32 bytes for SHA-256, 64 for SHA-512 and
    // SHA3-512, 16 for MD5 and 4 for CRC32.
    std::vector<uint8_t> digest(impl->hashFunction->output_length(), 0);
    impl->hashFunction->final(digest.data());
    return digest;
}

}
