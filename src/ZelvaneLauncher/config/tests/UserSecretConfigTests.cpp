/*
 * Tests UserSecretConfig's TOML round trip with the token key kept in a key file, as SetUp forces
 * through ZELVANE_TOKEN_KEY_STORE. toToml writes the exact layout with mode 0600 and stores the
 * token as a "=protected:file:" value under user_secrets.key in the same folder. The tests expect
 * loadFromFile to answer true for a clear token read from an older file and false for a protected
 * one. Other cases cover loss of the key or tampering, a key file open to others, a write that
 * hits a size limit, required keys, the JSON form, and ending the process when the file cannot be
 * created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "zelvane/Config/TokenProtection.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/Config/UserSecretConfig.h"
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
using ::testing::Not;
using ::testing::StartsWith;

std::filesystem::perms modeOf(const std::filesystem::path& file)
{
    // Masking keeps only the permission bits, so comparing with owner_read|owner_write means
    // exactly 0600.
    return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

std::string secretsText(const std::string& rememberLine, const std::string& token)
{
    // The remember line goes between the email and the token, so passing "" leaves bRememberUser
    // out entirely.
    return "[UserSecretConfig]\n"
           "configVersion = \"1.0.0pa\"\n"
           "lastUserEmail = \"player@example.com\"\n" +
           rememberLine + "lastAuthToken = \"" + token + "\"\n";
}

class UserSecretConfigTest : public ::testing::Test {
protected:
    // setenv overwrites any value already set, so each test uses the key file and not a Secret
    // Service.
    void SetUp() override { setenv("ZELVANE_TOKEN_KEY_STORE", "file", 1); }

    UserSecretConfig remembered() const
    {
        UserSecretConfig config;
        config.lastUserEmail = "player@example.com";
        config.bRememberUser = true;
        config.lastAuthToken = token;
        return config;
    }

    std::string storedToken() const
    {
        // Parses the written file directly, so the test sees the raw stored value and not the
        // decoded one.
        return toml::find<std::string>(toml::find(toml::parse(file.string()), "UserSecretConfig"), "lastAuthToken");
    }

    testing::TemporaryFolder folder;
    // Neither parent folder is made by the fixture, so the first toToml writes into folders that
    // do not exist yet.
    std::filesystem::path file = folder / "Zelvane" / "Zelvane Launcher" / "user_secrets_config.toml";
    std::filesystem::path keyFile = file.parent_path() / "user_secrets.key";
    std::string token = "s3ss10n-T0ken.value";
    Engine engine{"ZelvaneLauncher"};
    // Declared after the engine, so the capture is released before the Logger it wraps.
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
};

TEST_F(UserSecretConfigTest, FreshFileBeginsWithAnEmptyLineAndIsPrivate)
{
    UserSecretConfig{}.toToml(file, engine.getHandle());

    // The exact bytes: a leading empty CRLF line, the version comment line, and a trailing empty
    // line.
    EXPECT_EQ(testing::readFile(file), "\r\n"
                                       "[UserSecretConfig]\r\n"
                                       "#Version change will automatically discard client's settings.\r\n"
                                       "configVersion = \"1.0.0pa\"\r\n"
                                       "lastUserEmail = \"\"\r\n"
                                       "bRememberUser = false\r\n"
                                       "lastAuthToken = \"\"\r\n"
                                       "\r\n");
    EXPECT_EQ(modeOf(file), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UserSecretConfigTest, TokenIsStoredProtectedAndLoadsBackInClear)
{
    remembered().toToml(file, engine.getHandle());

    const std::string text = testing::readFile(file);
    EXPECT_THAT(text, Not(HasSubstr(token)));
    EXPECT_THAT(storedToken(), StartsWith("=protected:file:"));
    EXPECT_EQ(modeOf(keyFile), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    UserSecretConfig loaded;
    // False here because the token was stored protected rather than in clear.
    EXPECT_FALSE(loaded.loadFromFile(file));
    // The JSON form carries the token in clear, so this also checks that the decoded token
    // matches.
    EXPECT_EQ(json(loaded), json(remembered()));
}

TEST_F(UserSecretConfigTest, ClearTokenOfAnOlderFileIsReadAndTheNextWriteProtectsIt)
{
    // The clear token and mode 0644 stand for a file written before tokens were protected.
    testing::writeFile(file, secretsText("bRememberUser = true\n", token));
    ::chmod(file.c_str(), 0644);

    UserSecretConfig loaded;
    EXPECT_TRUE(loaded.loadFromFile(file));
    EXPECT_EQ(loaded.lastAuthToken, token);

    loaded.toToml(file, engine.getHandle());
    EXPECT_THAT(testing::readFile(file), Not(HasSubstr(token)));
    // Rewriting the file narrows its mode back to 0600.
    EXPECT_EQ(modeOf(file), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    UserSecretConfig again;
    // Now false, because the token read back was protected by the rewrite.
    EXPECT_FALSE(again.loadFromFile(file));
    EXPECT_EQ(again.lastAuthToken, token);
}

TEST_F(UserSecretConfigTest, ProtectedTokenWithoutItsKeyOrTamperedLoadsEmpty)
{
    remembered().toToml(file, engine.getHandle());
    const std::string stored = storedToken();

    std::string tampered = stored;
    // The first character after the prefix is flipped to the other of 'A' and 'B', so the stored
    // value always changes, whatever that character was.
    char& nonce = tampered[std::string("=protected:file:").size()];
    nonce = nonce == 'A' ? 'B' : 'A';
    testing::writeFile(file, secretsText("bRememberUser = true\n", tampered));
    UserSecretConfig loaded;
    loaded.loadFromFile(file);
    // A token that fails to decode loads as empty without throwing, and the other fields still
    // load.
    EXPECT_EQ(loaded.lastAuthToken, "");
    EXPECT_EQ(loaded.lastUserEmail, "player@example.com");

    testing::writeFile(file, secretsText("bRememberUser = true\n", stored));
    // Without its key file the same valid protected value also loads as empty.
    std::filesystem::remove(keyFile);
    loaded.loadFromFile(file);
    EXPECT_EQ(loaded.lastAuthToken, "");
}

TEST_F(UserSecretConfigTest, KeyFileOpenToOthersIsNotUsedAndIsReplaced)
{
    testing::writeFile(keyFile, std::string(32, 'k'));
    ::chmod(keyFile.c_str(), 0644);
    // A key file readable by others is not used: protect writes a new key with mode 0600, and the
    // next lines check that its bytes differ from the 32 'k's.
    const std::string stored = token_protection::protect(token, keyFile.parent_path());
    EXPECT_EQ(modeOf(keyFile), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(testing::readFile(keyFile), std::string(32, 'k'));
    EXPECT_EQ(token_protection::unprotect(stored, keyFile.parent_path()), token);
}

TEST_F(UserSecretConfigTest, WithoutASessionBusTheKeyFileIsUsedAtOnce)
{
    // With no forced store, no bus address, and a runtime folder that holds no bus socket, no
    // session bus is reachable, and protect turns to the key file.
    unsetenv("ZELVANE_TOKEN_KEY_STORE");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);

    EXPECT_THAT(token_protection::protect(token, folder.path()), StartsWith("=protected:file:"));
}

TEST_F(UserSecretConfigTest, FileThatCannotBeWrittenWholeKeepsItsBytesAndRaises)
{
    remembered().toToml(file, engine.getHandle());
    const std::string old = testing::readFile(file);
    UserSecretConfig changed = remembered();
    // 2 << 20 is 2,097,152 'e's, which puts the file over the 1 << 20 = 1,048,576-byte limit set
    // below.
    changed.lastUserEmail = std::string(2 << 20, 'e') + "@example.com";

    {
        // The braces end the limit before the file is read back.
        testing::FileSizeLimit limit(1 << 20);
        EXPECT_THROW(changed.toToml(file, engine.getHandle()), std::runtime_error);
    }
    // The failed write leaves the old bytes and mode untouched, because the new content goes
    // through a temporary file that is never renamed into place.
    EXPECT_EQ(testing::readFile(file), old);
    EXPECT_EQ(modeOf(file), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UserSecretConfigTest, EveryKeyIsRequired)
{
    UserSecretConfig config;
    testing::writeFile(file, secretsText("", token));
    // A missing bRememberUser throws std::out_of_range, yet lastUserEmail, which is read earlier,
    // already holds the file's value.
    EXPECT_THROW(config.loadFromFile(file), std::out_of_range);
    EXPECT_EQ(config.lastUserEmail, "player@example.com");

    testing::writeFile(file, secretsText("bRememberUser = \"yes\"\n", token));
    EXPECT_THROW(config.loadFromFile(file), toml::type_error);

    // A file without the UserSecretConfig section also throws std::out_of_range.
    testing::writeFile(file, "[LauncherConfig]\n");
    EXPECT_THROW(config.loadFromFile(file), std::out_of_range);
}

TEST_F(UserSecretConfigTest, JsonFormHoldsTheTokenInClearWithKeysInByteOrder)
{
    // Keys come out in byte order: bRememberUser, configVersion, lastAuthToken, lastUserEmail.
    EXPECT_EQ(json(remembered()).dump(), "{\"bRememberUser\":true,\"configVersion\":\"1.0.0pa\",\"lastAuthToken\":\"" +
                                             token + "\",\"lastUserEmail\":\"player@example.com\"}");

    UserSecretConfig target;
    json missing = remembered();
    missing.erase("lastAuthToken");
    // from_json throws json::out_of_range on the missing key, and lastUserEmail has already been
    // assigned.
    EXPECT_THROW(from_json(missing, target), json::out_of_range);
    EXPECT_EQ(target.lastUserEmail, "player@example.com");
}

// The file system refuses to create files in /proc, so the second attempt fails as well.
TEST(UserSecretConfigDeathTest, FileThatCannotBeCreatedEndsTheProcessAfterItsBoxAndRecord)
{
    // The child is forked, so it writes its box into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The folder is made in the parent; the forked child inherits its path and writes its message
    // box there.
    testing::TemporaryFolder folder;
    const auto boxes = folder / "boxes.jsonl";
    // dup2 points the child's stdout at stderr, which is the stream EXPECT_EXIT matches the
    // expected line against.
    EXPECT_EXIT(
        {
            ::setenv("ZELVANE_MESSAGE_BOX_LOG", boxes.c_str(), 1);
            ::dup2(2, 1);
            Engine engine{"ZelvaneLauncher"};
            engine.getManager<Logger>()->setup(LoggerOptions{});
            UserSecretConfig{}.toToml("/proc/self/user_secrets_config.toml", engine.getHandle());
        },
        ::testing::ExitedWithCode(1),
        "Error: Unable to create /proc/self/user_secrets_config.toml. Aborting application.");
    // The box log holds a single JSON object whose message omits the " Aborting application." tail
    // of the printed line.
    EXPECT_EQ(json::parse(testing::readFile(boxes)),
              json({{"title", "Zelvane Launcher"}, {"message", "Error: Unable to create /proc/self/user_secrets_config.toml"}}));
}

}
}
