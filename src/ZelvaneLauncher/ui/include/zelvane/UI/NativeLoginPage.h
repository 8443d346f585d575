#pragma once

#include <string>

#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

// Global script object "NativeLoginPage": the login page's checks of what the player types.
class NativeLoginPage : public ScriptAsset {
public:
    explicit NativeLoginPage(EngineHandle engineHandle);

    const ScriptPassport* getPassport() override;

    // 3 to 256 UTF-8 bytes of the form "^\S+@\S+$".
    bool isValidEmail(const std::u16string& text);
    // 10 to 128 UTF-8 bytes.
    bool isValidPassword(const std::u16string& text);

private:
    EngineHandle engineHandle;
};

}
