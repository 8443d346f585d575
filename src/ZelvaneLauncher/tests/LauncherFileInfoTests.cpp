/*
 * Tests the JSON mapping of LauncherFileInfo and its entries, and the file checksum. Writing emits
 * keys in sorted order, and reading takes totalBytes from any number or boolean. A document that
 * fails to convert leaves the previous files in place. calculateFileHash is compared with
 * testing::openSslDigestText over SHA-256 for an empty, a short and a large file.
 */
#include <gtest/gtest.h>

#include <random>

#include "OpenSslDigest.h"
#include "zelvane/Launcher/LauncherFileInfo.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using nlohmann::json;

TEST(LauncherFileInfoTest, WritesSortedKeysAndReadsItsOwnDocument)
{
    // The fields are given in declaration order but come out sorted: availableVersion,
    // baseDownloadURL, files, and in each entry checksum, fileRelativeURL, totalBytes.
    const LauncherFileInfo info{"22.2.3", "https://host/launcher", {{"sub/a.bin", 12, "abc"}, {"b.bin", 0, "def"}}};
    const json document = info;
    EXPECT_EQ(document.dump(),
              R"({"availableVersion":"22.2.3","baseDownloadURL":"https://host/launcher","files":[)"
              R"({"checksum":"abc","fileRelativeURL":"sub/a.bin","totalBytes":12},)"
              R"({"checksum":"def","fileRelativeURL":"b.bin","totalBytes":0}]})");

    const auto read = document.get<LauncherFileInfo>();
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.availableVersion, "22.2.3");
    EXPECT_EQ(read.files[0].fileRelativeURL, "sub/a.bin");
    EXPECT_EQ(read.files[0].totalBytes, 12);
}

TEST(LauncherFileInfoTest, ReadsTotalBytesFromAnyNumberOrBoolean)
{
    const std::vector<std::pair<json, int32_t>> cases = {
        {12.9, 12}, {true, 1}, {false, 0}, {4294967297LL, 1}, {-5, -5},
    };
    for (const auto& [value, expected] : cases) {
        // The unknown key is ignored. 12.9 is cut to 12, and 4294967297 (2^32 + 1) wraps to 1.
        const json entry = {{"fileRelativeURL", "a"}, {"totalBytes", value}, {"checksum", "c"}, {"unknown", 1}};
        EXPECT_EQ(entry.get<LauncherFileEntry>().totalBytes, expected) << value;
    }
}

TEST(LauncherFileInfoTest, RejectsMissingKeysAndWrongTypesWithTheLibraryErrors)
{
    const json good = {{"availableVersion", "1"}, {"baseDownloadURL", "u"},
                       {"files", {{{"fileRelativeURL", "a"}, {"totalBytes", 1}, {"checksum", "c"}}}}};
    struct Case {
        json document;
        std::string message;
    };
    std::vector<Case> cases;
    auto withoutTotalBytes = good;
    withoutTotalBytes["files"][0].erase("totalBytes");
    cases.push_back({withoutTotalBytes, "[json.exception.out_of_range.403] key 'totalBytes' not found"});
    auto textTotalBytes = good;
    textTotalBytes["files"][0]["totalBytes"] = "1";
    cases.push_back({textTotalBytes, "[json.exception.type_error.302] type must be number, but is string"});
    auto hugeTotalBytes = good;
    // 3e9 is a floating value above the int32 maximum, so it throws instead of wrapping as an
    // integer of that size would.
    hugeTotalBytes["files"][0]["totalBytes"] = 3e9;
    cases.push_back({hugeTotalBytes,
                     "[json.exception.out_of_range.406] number overflow: 3000000000.0 does not fit in a 32-bit integer"});
    auto numberChecksum = good;
    numberChecksum["files"][0]["checksum"] = 5;
    cases.push_back({numberChecksum, "[json.exception.type_error.302] type must be string, but is number"});
    auto objectFiles = good;
    objectFiles["files"] = json::object();
    cases.push_back({objectFiles, "[json.exception.type_error.302] type must be array, but is object"});

    for (const auto& [document, message] : cases) {
        // Each case starts from a filled info, so the test can see whether a rejected document
        // leaves the old files untouched or half-replaced.
        LauncherFileInfo info{"old", "old", {{"kept", 7, "kept"}}};
        try {
            from_json(document, info);
            ADD_FAILURE() << "accepted " << document;
        } catch (const json::exception& error) {
            EXPECT_EQ(error.what(), message);
        }
        ASSERT_EQ(info.files.size(), 1u) << "the files must stay unless every element converts";
        EXPECT_EQ(info.files[0].fileRelativeURL, "kept");
    }
}

TEST(CalculateFileHashTest, GivesBase64UrlOfTheSha256OfTheWholeFile)
{
    testing::TemporaryFolder folder;
    std::mt19937 random(7);
    // The seeded generator gives every run the same 300001 bytes.
    std::string large(300'001, '\0');
    for (auto& byte : large) {
        byte = static_cast<char>(random());
    }
    for (const std::string& content : {std::string(), std::string("abc"), large}) {
        testing::writeFile(folder / "file", content);
        const auto checksum = calculateFileHash(folder / "file");
        EXPECT_EQ(checksum, testing::openSslDigestText(EVP_sha256(), content));
        // A SHA-256 digest is 32 bytes, and 256 bits in 6-bit base64 characters without padding
        // take ceil(42.67) = 43 characters.
        EXPECT_EQ(checksum.size(), 43u);
    }
    testing::writeFile(folder / "empty", "");
    // A literal expectation for the empty file checks the encoding apart from the helper it is
    // compared with above.
    EXPECT_EQ(calculateFileHash(folder / "empty"), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(CalculateFileHashTest, ThrowsTheFileSystemErrorForAMissingFile)
{
    testing::TemporaryFolder folder;
    // A missing file surfaces as std::filesystem::filesystem_error rather than as an empty
    // checksum.
    EXPECT_THROW(calculateFileHash(folder / "missing"), std::filesystem::filesystem_error);
}

}
}
