/*
 * Tests LauncherConfig's TOML and JSON round trips against real files in a temporary folder, with
 * logger output captured. The settings file lives in a "config" subfolder that does not exist at
 * first, so each save must create it. loadText writes raw text and loads it into a default config,
 * so missing keys show the defaults. Fault helpers cap file size or make the folder unwritable, to
 * check that failed saves keep the old bytes and log exactly one error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "zelvane/Config/LauncherConfig.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/testing/FileFaults.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

class LauncherConfigTest : public ::testing::Test {
protected:
    LauncherConfig loadText(const std::string& text)
    {
        testing::writeFile(file, text);
        LauncherConfig config;
        config.loadFromFile(file);
        return config;
    }

    testing::TemporaryFolder folder;
    std::filesystem::path file = folder / "config" / "launcher_config.toml";
    Engine engine{"ZelvaneLauncher"};
    // Captures the engine logger's records so tests can check level, category and message.
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
};

TEST_F(LauncherConfigTest, FreshFileHoldsNoticeHeaderCommentAndTenKeysWithCrLf)
{
    LauncherConfig{}.toToml(file, engine.getHandle());

    // The notice line comes first, the version comment sits above configVersion, every line end is
    // CRLF, and format's final line end leaves one empty line.
    EXPECT_EQ(testing::readFile(file),
              "# Copyright (c) Zelvane Corporation. All rights reserved.\r\n"
              "[LauncherConfig]\r\n"
              "#Version change will automatically discard client's settings.\r\n"
              "configVersion = \"1.0.0pa\"\r\n"
              "bP2PEnabled = false\r\n"
              "bEnableUPNP = false\r\n"
              "bSpecifyListenPort = false\r\n"
              "listenPort = 0\r\n"
              "bEnableDownloadRateLimit = false\r\n"
              "downloadRateLimit = 4000\r\n"
              "bEnableUploadRateLimit = false\r\n"
              "uploadRateLimit = 2000\r\n"
              "gameInstallationDir = \"\"\r\n"
              "\r\n");
}

TEST_F(LauncherConfigTest, WrittenFileLoadsBackEveryField)
{
    LauncherConfig written;
    written.bP2PEnabled = true;
    written.bSpecifyListenPort = true;
    // -1 checks that a negative port survives being read through the uint32 path.
    written.listenPort = -1;
    written.downloadRateLimit = 123;
    // Long enough to be cut by a serializer with a line width, with a blank at the cut.
    written.gameInstallationDir = std::string(57, 'a') + " \u00e4" + std::string(60, 'b');
    written.toToml(file, engine.getHandle());

    LauncherConfig loaded;
    // Set beforehand, so the comparison proves the loaded value replaced it.
    loaded.gameInstallationDir = "before";
    loaded.loadFromFile(file);
    // Comparing the JSON forms checks every field in one expression.
    EXPECT_EQ(json(loaded), json(written));
}

TEST_F(LauncherConfigTest, MissingAndMistypedKeysKeepTheValuesHeldBefore)
{
    const LauncherConfig config = loadText("[LauncherConfig]\n"
                                           "bP2PEnabled = true\n"
                                           "bEnableUPNP = true\n"
                                           "bSpecifyListenPort = true\n"
                                           "bEnableDownloadRateLimit = true\n"
                                           "downloadRateLimit = \"fast\"\n"
                                           "bEnableUploadRateLimit = true\n"
                                           "uploadRateLimit = 77\n"
                                           "gameInstallationDir = \"/games\"\n");

    // configVersion and listenPort are absent and downloadRateLimit is a string, so all three keep
    // their defaults while the valid keys load.
    EXPECT_EQ(config.configVersion, "1.0.0pa");
    EXPECT_EQ(config.listenPort, 0);
    EXPECT_EQ(config.downloadRateLimit, 4000);
    EXPECT_TRUE(config.bP2PEnabled && config.bEnableUPNP && config.bSpecifyListenPort);
    EXPECT_TRUE(config.bEnableDownloadRateLimit && config.bEnableUploadRateLimit);
    EXPECT_EQ(config.uploadRateLimit, 77);
    EXPECT_EQ(config.gameInstallationDir, "/games");
}

TEST_F(LauncherConfigTest, IntegersKeepTheirLow32Bits)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"-1", -1}, {"4294967297", 1}, {"4294967296", 0}, {"6881", 6881}, {"2147483648", -2147483647 - 1}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(loadText("[LauncherConfig]\r\nlistenPort = " + text + "\r\n").listenPort, expected) << text;
    }
}

TEST_F(LauncherConfigTest, UnreadableFilesRaiseTheirErrors)
{
    // A file without the LauncherConfig table throws std::out_of_range from the table lookup.
    EXPECT_THROW(loadText("[Other]\nlistenPort = 1\n"), std::out_of_range);
    EXPECT_THROW(loadText("[LauncherConfig\nlistenPort = 1\n"), toml::syntax_error);

    LauncherConfig config;
    const std::filesystem::path missing = folder / "missing.toml";
    try {
        config.loadFromFile(missing);
        FAIL() << "a missing file loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "toml::parse: file open error -> " + missing.string());
    }
    // A folder is not a regular file, so it fails with the same open error.
    EXPECT_THROW(config.loadFromFile(folder.path()), std::runtime_error);
}

// The first text is the 4-byte file that made the TOML library read outside its buffer.
TEST_F(LauncherConfigTest, FilesThatAreNotUtf8AreRefusedBeforeTheyAreParsed)
{
    // Invalid bytes sit in a literal string, a multi-line literal, a basic string and a comment.
    // Each must be refused with the UTF-8 error before parsing.
    for (const std::string text : {"'\x8d' ", "[LauncherConfig]\ngameInstallationDir = '''\xC0\xAF'''\n",
                                   "[LauncherConfig]\ngameInstallationDir = \"\xED\xA0\x80\"\n", "# \xFF\n"}) {
        try {
            loadText(text);
            ADD_FAILURE() << "loaded " << ::testing::PrintToString(text);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "toml::parse: the file is not valid UTF-8 -> " + file.string());
        }
    }
    // The literal is split because a hex escape takes every following hex digit, and 'b' is one.
    EXPECT_EQ(loadText("[LauncherConfig]\ngameInstallationDir = '\xC3\x9C" "bung'\n").gameInstallationDir,
              "\xC3\x9C" "bung");
}

TEST_F(LauncherConfigTest, JsonFormHasKeysInByteOrderWithoutBlanks)
{
    LauncherConfig config;
    config.gameInstallationDir = "C:/Spiele/\u00dcbung";
    // nlohmann's default object sorts keys, so the dump is in byte order with no blanks.
    EXPECT_EQ(json(config).dump(),
              "{\"bEnableDownloadRateLimit\":false,\"bEnableUPNP\":false,\"bEnableUploadRateLimit\":false,"
              "\"bP2PEnabled\":false,\"bSpecifyListenPort\":false,\"configVersion\":\"1.0.0pa\","
              "\"downloadRateLimit\":4000,\"gameInstallationDir\":\"C:/Spiele/\u00dcbung\",\"listenPort\":0,"
              "\"uploadRateLimit\":2000}");

    config.gameInstallationDir = "\xff\xfe";
    // Invalid UTF-8 in a string can be put into a JSON value but not dumped.
    EXPECT_THROW(json(config).dump(), json::type_error);
}

TEST_F(LauncherConfigTest, FromJsonConvertsNumbersAndRejectsWrongTypes)
{
    json document = LauncherConfig{};
    document["listenPort"] = 6881.9;
    document["downloadRateLimit"] = 4294967297LL;
    document["uploadRateLimit"] = true;
    LauncherConfig config;
    from_json(document, config);
    EXPECT_EQ(config.listenPort, 6881);
    EXPECT_EQ(config.downloadRateLimit, 1);
    EXPECT_EQ(config.uploadRateLimit, 1);

    for (const char* key : {"listenPort", "downloadRateLimit", "uploadRateLimit"}) {
        json huge = LauncherConfig{};
        huge[key] = 1e68;
        // 1e68 is outside the int32 range, so each integer field throws out_of_range.
        EXPECT_THROW(huge.get<LauncherConfig>(), json::out_of_range) << key;
    }

    json wrongBool = LauncherConfig{};
    wrongBool["bP2PEnabled"] = 1;
    // The number 1 is not accepted for a boolean field.
    EXPECT_THROW(wrongBool.get<LauncherConfig>(), json::type_error);

    json missing = LauncherConfig{};
    missing.erase("gameInstallationDir");
    missing["listenPort"] = 9;
    LauncherConfig target;
    EXPECT_THROW(from_json(missing, target), json::out_of_range);
    // listenPort was assigned before the missing gameInstallationDir threw, so a failed from_json
    // leaves a partly updated target.
    EXPECT_EQ(target.listenPort, 9);
}

TEST_F(LauncherConfigTest, FileThatCannotBeOpenedIsLoggedAndLeftAlone)
{
    // A folder at the file's own path makes the write fail.
    std::filesystem::create_directories(file);

    LauncherConfig{}.toToml(file, engine.getHandle());

    EXPECT_TRUE(std::filesystem::is_directory(file));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["level"], "error");
    EXPECT_EQ(records[0]["category"], "Zelvane::Launcher");
    EXPECT_EQ(records[0]["message"],
              "Error: Unable to write " + file.string() + ". The launcher settings were not saved.");
}

TEST_F(LauncherConfigTest, FailedWriteKeepsTheOldBytesAndIsLogged)
{
    LauncherConfig changed;
    // Larger than the file-size limit below, while the log stays far under it.
    changed.gameInstallationDir = std::string(2 << 20, 'g');
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"full disk",
         [&] {
             testing::FileSizeLimit limit(1 << 20);
             changed.toToml(file, engine.getHandle());
         }},
        {"folder not writable",
         [&] {
             testing::UnwritableFolder unwritable(file.parent_path());
             changed.toToml(file, engine.getHandle());
         }},
    };
    // Writes the baseline file that each failed save must leave byte for byte.
    LauncherConfig{}.toToml(file, engine.getHandle());
    const std::string old = testing::readFile(file);
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        const size_t recordsBefore = log.records().size();
        // Each case adds exactly one error record, counted from the number before it.
        write();

        EXPECT_EQ(testing::readFile(file), old);
        const auto records = log.records();
        ASSERT_EQ(records.size(), recordsBefore + 1);
        EXPECT_EQ(records.back()["level"], "error");
        EXPECT_EQ(records.back()["message"],
                  "Error: Unable to write " + file.string() + ". The launcher settings were not saved.");
    }
}

TEST_F(LauncherConfigTest, RegularFileInPlaceOfTheFolderIsAFileSystemError)
{
    // The regular file stands where the parent folder must go, so the save throws instead of
    // logging.
    testing::writeFile(folder / "config", "not a folder");
    EXPECT_THROW(LauncherConfig{}.toToml(file, engine.getHandle()), std::filesystem::filesystem_error);
}

}
}
