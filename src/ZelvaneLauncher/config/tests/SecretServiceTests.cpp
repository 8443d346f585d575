// Run through secret-service/run-with-secret-service.sh, which gives each run a D-Bus
// session whose Secret Service is in the state named by ZELVANE_SECRET_SERVICE_STATE; the
// tests of the other states skip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <libsecret/secret.h>

#include "zelvane/Config/UserSecretConfig.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The key's item as the launcher stores it, looked up the way another Secret Service client would.
std::string keyringItemFor(const std::filesystem::path& folder)
{
    // The schema starts zeroed, so its attribute list ends after the single "folder" entry.
    SecretSchema schema{};
    schema.name = "com.zelvane.Launcher.UserSecretsKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    // The folder is made absolute and lexically normalized, so different spellings of one folder
    // find the same item; the variadic attribute list ends with nullptr.
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "folder",
                                                std::filesystem::absolute(folder).lexically_normal().c_str(), nullptr);
    // No item answers an empty string, so a missing key shows up as a size of 0 in the caller's
    // check.
    std::string text = secret ? secret : "";
    // A D-Bus error is recorded as a test failure but still returns the text, so the caller's own
    // checks also run.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    secret_password_free(secret);
    return text;
}

class SecretServiceTest : public ::testing::Test {
protected:
    // When the variable is unset, no state matches, so all three tests skip.
    bool inState(const std::string& state) const
    {
        const char* current = std::getenv("ZELVANE_SECRET_SERVICE_STATE");
        return current && state == current;
    }

    // Writes the remembered login and reads it back; answers the file's text.
    std::string writeAndReadBack()
    {
        UserSecretConfig config;
        config.lastUserEmail = "player@example.com";
        config.bRememberUser = true;
        config.lastAuthToken = token;
        config.toToml(file, engine.getHandle());
        UserSecretConfig loaded;
        loaded.loadFromFile(file);
        // An EXPECT is used so the file's text still comes back to the caller on a mismatch.
        EXPECT_EQ(loaded.lastAuthToken, token);
        return testing::readFile(file);
    }

    // Shared by the locked and absent states, where the key must fall back to user_secrets.key
    // beside the config file.
    void expectTheKeyFileRoad()
    {
        const std::string text = writeAndReadBack();
        EXPECT_THAT(text, HasSubstr("lastAuthToken = \"=protected:file:"));
        EXPECT_THAT(text, Not(HasSubstr(token)));
        EXPECT_TRUE(std::filesystem::is_regular_file(keyFile));
    }

    testing::TemporaryFolder folder;
    // The key file and the keyring item both belong to this file's parent folder, the same folder
    // that keyringItemFor looks up.
    std::filesystem::path file = folder / "Zelvane Launcher" / "user_secrets_config.toml";
    std::filesystem::path keyFile = file.parent_path() / "user_secrets.key";
    std::string token = "s3ss10n-T0ken.value";
    // Declared last, so the engine is destroyed before the temporary folder is removed.
    Engine engine{"ZelvaneLauncher"};
};

TEST_F(SecretServiceTest, AnUnlockedKeyringHoldsTheKeyAndNoKeyFileIsWritten)
{
    if (!inState("unlocked")) {
        GTEST_SKIP() << "needs an unlocked Secret Service";
    }
    const std::string text = writeAndReadBack();
    EXPECT_THAT(text, HasSubstr("lastAuthToken = \"=protected:keyring:"));
    EXPECT_THAT(text, Not(HasSubstr(token)));
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    // 32 bytes are 256 bits; at 6 bits per character that is 42.67, which rounds up to 43 unpadded
    // characters.
    EXPECT_EQ(keyringItemFor(file.parent_path()).size(), 43u) << "a 32-byte key in base64url";
}

TEST_F(SecretServiceTest, ALockedKeyringLeavesTheKeyToTheKeyFile)
{
    if (!inState("locked")) {
        GTEST_SKIP() << "needs a locked Secret Service";
    }
    expectTheKeyFileRoad();
}

TEST_F(SecretServiceTest, WithoutTheServiceOnTheBusTheKeyFileIsUsed)
{
    if (!inState("absent")) {
        GTEST_SKIP() << "needs a session bus without a Secret Service";
    }
    expectTheKeyFileRoad();
}

}
}
