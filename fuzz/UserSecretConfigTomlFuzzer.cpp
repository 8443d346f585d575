// "user_secrets_config.toml" as the launcher reads it at start, with a token key beside it, so
// that protected tokens are opened (and refused) with a real key.
#include "FuzzInput.h"
#include "zelvane/Config/UserSecretConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("ZELVANE_TOKEN_KEY_STORE", "file", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zelvane::fuzz::SettingsFileInput input("user_secrets_config.toml");
    static const bool keyMade = [] {
        zelvane::UserSecretConfig withToken;
        withToken.lastAuthToken = "token";
        return !withToken.toTomlText(input.folder).empty();
    }();
    zelvane::fuzz::require(keyMade);
    zelvane::fuzz::loadSettingsFile<zelvane::UserSecretConfig>(input, data, size);
    return 0;
}
