// The account service's login reply, as the login page hands it to the launcher manager.
#include "FuzzInput.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/UI/LauncherManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zelvane::Engine engine("ZelvaneLauncher");
    static zelvane::LauncherManager manager(engine.getHandle());
    const std::u16string reply = zelvane::fuzz::utf16Of(data, size);
    try {
        manager.setAccountSessionLoginReplyJSON(reply, u"token");
    } catch (const nlohmann::json::exception&) {
    }
    zelvane::fuzz::require(manager.getSessionToken() == u"token");
    return 0;
}
