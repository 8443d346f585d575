/*
 * Tests LauncherManager's handling of its two settings files, launcher settings and user secrets,
 * which are mapped into a temporary folder through the virtual file system. onStart checks each
 * file: missing files are written with defaults, files of another version are replaced, and
 * unreadable ones are set aside under a ".bad-" name. The tests also check updates from script
 * JSON text, the session token, and the table of methods that scripts call by name. Each test
 * reads its results back from the disk, from the manager's getters and from the captured log
 * records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/LauncherManager.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The second message onStart logs, after starting; tests match the full ordered message list.
const std::string checking = "Launcher Manager: Checking LauncherConfig";
const std::string starting = "Launcher Manager is starting...";

// Launcher files use CRLF line endings, matching what the manager itself writes.
std::string launcherFile(const std::string& keys)
{
    return "[LauncherConfig]\r\n" + keys;
}

// Secrets files use LF endings; version is a whole line with its own newline, or empty for a file
// without configVersion.
std::string secretsFile(const std::string& version, const std::string& token)
{
    return "[UserSecretConfig]\n" + version +
           "lastUserEmail = \"player@example.com\"\nbRememberUser = true\nlastAuthToken = \"" + token + "\"\n";
}

class LauncherManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Selects the "file" value for the token key store so the tests run without any other
        // store.
        setenv("ZELVANE_TOKEN_KEY_STORE", "file", 1);
        auto* vfs = engine.getManager<VirtualFileSystemManager>();
        vfs->mapPath("/LauncherConfigDir", folder / "config");
        vfs->mapPath("/UserSecretsDir", folder / "secrets");
    }

    // Every file beside the settings files whose name begins with `prefix`.
    std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& prefix) const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path())) {
            // Only names made of the settings file's name followed by ".bad-" count, so the live
            // settings file itself is never listed.
            if (entry.path().filename().string().starts_with(prefix.filename().string() + ".bad-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Members are built in declaration order: folder must exist before the two paths, and engine
    // before log and manager, which take its parts.
    testing::TemporaryFolder folder;
    std::filesystem::path launcherPath = folder / "config" / "launcher_config.toml";
    std::filesystem::path secretsPath = folder / "secrets" / "user_secrets_config.toml";
    Engine engine{"ZelvaneLauncher"};
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
    LauncherManager manager{engine.getHandle()};
};

TEST_F(LauncherManagerTest, FirstStartWritesBothDefaultFiles)
{
    manager.onStart();

    EXPECT_THAT(log.messages(),
                ElementsAre(starting, checking,
                            "Launcher Manager: LauncherConfig not found at path " + launcherPath.string() +
                                ". Creating default file.",
                            "Launcher Manager: UserSecretsConfig not found at path " + secretsPath.string() +
                                ". Creating default file."));
    EXPECT_THAT(testing::readFile(launcherPath), HasSubstr("downloadRateLimit = 4000\r\n"));
    EXPECT_THAT(testing::readFile(secretsPath), HasSubstr("bRememberUser = false\r\n"));
    // The secrets file is left readable and writable by its owner only, with no group or other
    // bits.
    EXPECT_EQ(std::filesystem::status(secretsPath).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto records = log.records();
    // records[0] is the "is starting" message, which shows where and under which category the
    // manager logs.
    EXPECT_EQ(records[0]["level"], "info");
    EXPECT_EQ(records[0]["category"], "Zelvane::Launcher");
    EXPECT_TRUE(records[0]["line"].get<std::string>().starts_with("LauncherManager.cpp:"));
}

TEST_F(LauncherManagerTest, OtherVersionsAreReplacedByTheDefaults)
{
    // Version "0.9" differs from the current one, so both files are dropped and rewritten, and the
    // stored folder and e-mail disappear.
    testing::writeFile(launcherPath, launcherFile("configVersion = \"0.9\"\r\ngameInstallationDir = \"/games\"\r\n"));
    testing::writeFile(secretsPath, secretsFile("configVersion = \"0.9\"\n", "token"));

    manager.onStart();

    EXPECT_EQ(manager.getLauncherConfigSerializedJSONString(), sciter::utf16FromUtf8(json(LauncherConfig{}).dump()));
    EXPECT_THAT(testing::readFile(launcherPath), Not(HasSubstr("/games")));
    EXPECT_THAT(testing::readFile(secretsPath), Not(HasSubstr("player@example.com")));
    EXPECT_THAT(log.messages(),
                ElementsAre(starting, checking, StartsWith("Launcher Manager: Reading existing LauncherConfig"),
                            "Launcher Manager: Version mismatch on LauncherConfig using default instead.",
                            StartsWith("Launcher Manager: Reading existing UserSecretsConfig"),
                            "Launcher Manager: Version mismatch on UserSecretsConfig using default instead."));
}

// A launcher file with no configVersion is kept, unlike a secrets file with none, which the next
// test sets aside.
TEST_F(LauncherManagerTest, LauncherConfigWithoutVersionIsAdoptedAndLeftAsItIs)
{
    const std::string text = launcherFile("listenPort = 6881\r\ngameInstallationDir = \"/games\"\r\n");
    testing::writeFile(launcherPath, text);

    manager.onStart();

    EXPECT_EQ(manager.getLauncherConfig().listenPort, 6881);
    EXPECT_EQ(manager.getLauncherConfig().gameInstallationDir, "/games");
    // The file stays byte for byte as written: adopting a file does not rewrite it.
    EXPECT_EQ(testing::readFile(launcherPath), text);
}

TEST_F(LauncherManagerTest, UnreadableFilesAreKeptAsideAndReplacedByTheDefaults)
{
    // The missing closing bracket makes the header unparseable.
    const std::string badLauncher = "[LauncherConfig\r\nlistenPort = 6881\r\n";
    const std::string secretsWithoutVersion = secretsFile("", "token");
    testing::writeFile(launcherPath, badLauncher);
    testing::writeFile(secretsPath, secretsWithoutVersion);

    manager.onStart();

    const auto launcherAside = filesStartingWith(launcherPath);
    const auto secretsAside = filesStartingWith(secretsPath);
    ASSERT_EQ(launcherAside.size(), 1u);
    ASSERT_EQ(secretsAside.size(), 1u);
    EXPECT_EQ(testing::readFile(launcherAside[0]), badLauncher);
    EXPECT_EQ(testing::readFile(secretsAside[0]), secretsWithoutVersion);
    // Replacement files hold the defaults, for example listenPort 0.
    EXPECT_THAT(testing::readFile(launcherPath), HasSubstr("listenPort = 0\r\n"));
    EXPECT_THAT(testing::readFile(secretsPath), HasSubstr("lastUserEmail = \"\"\r\n"));
    EXPECT_EQ(json(manager.getLauncherConfig()), json(LauncherConfig{}));
    EXPECT_EQ(manager.getUserSecretsConfigSerializedJSON(),
              sciter::utf16FromUtf8(json(UserSecretConfig{}).dump()));

    const auto records = log.records();
    // Four records: starting, checking, and one warning per file set aside, at indexes 2 and 3.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2]["level"], "warning");
    EXPECT_THAT(records[2]["message"].get<std::string>(),
                HasSubstr("Kept it as " + launcherAside[0].string() + " and using default instead."));
    EXPECT_THAT(records[3]["message"].get<std::string>(), HasSubstr(secretsAside[0].string()));
}

TEST_F(LauncherManagerTest, ClearTokenOfAnOlderFileIsProtectedAtStart)
{
    // A file of the current version "1.0.0pa" that holds its token in clear text.
    testing::writeFile(secretsPath, secretsFile("configVersion = \"1.0.0pa\"\n", "clearToken123"));

    manager.onStart();

    EXPECT_THAT(sciter::utf8FromUtf16(manager.getUserSecretsConfigSerializedJSON()),
                HasSubstr("\"lastAuthToken\":\"clearToken123\""));
    // The token is used as it stands in memory, but on disk it is stored in a form that
    // loadFromFile turns back into the clear token.
    EXPECT_THAT(testing::readFile(secretsPath), Not(HasSubstr("clearToken123")));
    UserSecretConfig reloaded;
    reloaded.loadFromFile(secretsPath);
    EXPECT_EQ(reloaded.lastAuthToken, "clearToken123");
}

TEST_F(LauncherManagerTest, UpdateLauncherConfigKeepsTheVersionAndNeedsEveryKey)
{
    manager.onStart();
    json settings = LauncherConfig{};
    // The configVersion in the JSON is ignored: the stored file keeps "1.0.0pa".
    settings["configVersion"] = "2.0";
    settings["listenPort"] = 7000;
    manager.updateLauncherConfig(sciter::utf16FromUtf8(settings.dump()));

    LauncherConfig stored;
    stored.loadFromFile(launcherPath);
    EXPECT_EQ(stored.configVersion, "1.0.0pa");
    EXPECT_EQ(stored.listenPort, 7000);

    // Every key is required: one missing key throws out_of_range, and malformed text throws
    // parse_error.
    settings.erase("gameInstallationDir");
    settings["listenPort"] = 8000;
    EXPECT_THROW(manager.updateLauncherConfig(sciter::utf16FromUtf8(settings.dump())), json::out_of_range);
    EXPECT_THROW(manager.updateLauncherConfig(u"{not json"), json::parse_error);
    // A failed update leaves the last good settings (7000) in place.
    EXPECT_EQ(manager.getLauncherConfig().listenPort, 7000);
}

TEST_F(LauncherManagerTest, SetLauncherConfigReplacesEveryFieldAndWritesTheFile)
{
    LauncherConfig config;
    // Unlike updateLauncherConfig, setLauncherConfig also replaces configVersion, and it needs no
    // onStart first.
    config.configVersion = "native";
    config.gameInstallationDir = "/games";
    manager.setLauncherConfig(config);

    EXPECT_EQ(json(manager.getLauncherConfig()), json(config));
    LauncherConfig stored;
    stored.loadFromFile(launcherPath);
    EXPECT_EQ(json(stored), json(config));
}

TEST_F(LauncherManagerTest, DeleteSessionTokenForgetsOnlyTheStoredToken)
{
    // Before any login reply the session token is empty.
    EXPECT_EQ(manager.getSessionToken(), u"");
    manager.onStart();
    json secrets = UserSecretConfig{};
    // As with the launcher settings, this version is ignored and "1.0.0pa" is kept.
    secrets["configVersion"] = "9";
    secrets["lastUserEmail"] = "player@example.com";
    secrets["bRememberUser"] = true;
    secrets["lastAuthToken"] = "remembered";
    manager.updateUserSecretsConfig(sciter::utf16FromUtf8(secrets.dump()));
    manager.setAccountSessionLoginReplyJSON(u"{\"success\":true}", u"runToken");

    // Only lastAuthToken is cleared on disk; the e-mail, the remember flag and the in-memory
    // session token survive.
    manager.deleteSessionToken();

    UserSecretConfig stored;
    stored.loadFromFile(secretsPath);
    EXPECT_EQ(stored.configVersion, "1.0.0pa");
    EXPECT_EQ(stored.lastAuthToken, "");
    EXPECT_EQ(stored.lastUserEmail, "player@example.com");
    EXPECT_TRUE(stored.bRememberUser);
    EXPECT_EQ(manager.getSessionToken(), u"runToken");
}

TEST_F(LauncherManagerTest, MalformedLoginReplyStillKeepsTheSessionToken)
{
    // The token is stored before the reply is parsed, so it survives the parse error, non-ASCII
    // character included.
    EXPECT_THROW(manager.setAccountSessionLoginReplyJSON(u"{", u"token\u00e9"), json::parse_error);
    EXPECT_EQ(manager.getSessionToken(), u"token\u00e9");
}

TEST_F(LauncherManagerTest, ScriptCallsReachTheMethodsByName)
{
    const ScriptPassport* passport = manager.getPassport();
    EXPECT_EQ(sciter::SciterAtomName(passport->name), "LauncherManager");
    // Rows are each method's name and argument count, in the order they are registered.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"log", 1}, {"updateLauncherConfig", 1}, {"updateUserSecretsConfig", 1},
        {"getLauncherConfigSerializedJSONString", 0}, {"getUserSecretsConfigSerializedJSON", 0},
        {"setAccountSessionLoginReplyJSON", 2}, {"getSessionToken", 0}, {"deleteSessionToken", 0}};
    EXPECT_EQ(testing::methodRows(*passport), expected);

    // An integer argument still reaches the log as text, "42", with an undefined result.
    const sciter::Value argument = testing::integerValue(42);
    sciter::Value result;
    ASSERT_TRUE(sciter::SciterCallAssetMethod(&manager, "log", std::span(&argument, 1), &result));
    EXPECT_EQ(testing::typeOf(result), sciter::ValueType::Undefined);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["message"], "Sciter.JS: 42");
    EXPECT_EQ(records[0]["level"], "info");
    EXPECT_TRUE(records[0]["line"].get<std::string>().starts_with("LauncherManager.cpp:"));
}

}
}
