#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelvane {

enum class HashType : int32_t {
    SHA256 = 0,
    SHA512 = 1,
    SHA3 = 2, // SHA3-512
    MD5 = 3,
    CRC32 = 4, // most significant byte first
};

// A digest of bytes by an algorithm chosen by `HashType`. Finishing a digest
// resets the generator, so one generator hashes one input after another.
// One generator is used by one thread at a time.
class HashGenerator {
public:
    static std::unique_ptr<HashGenerator> create(HashType type);

    ~HashGenerator();
    HashGenerator(const HashGenerator&) = delete;
    HashGenerator& operator=(const HashGenerator&) = delete;

    // The digest of `data` alone.
    std::vector<uint8_t> generateHash(const std::vector<uint8_t>& data);

    // Streaming form: feed the input block by block, then take the digest.
    void update(const uint8_t* data, size_t size);
    std::vector<uint8_t> finish();

private:
    class Impl;
    explicit HashGenerator(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;
};

}
