#pragma once

#include <map>
#include <string>

#include "zelvane/testing/FakeWebService.h"

namespace zelvane::testing {

// The web services that the launcher reaches, each a fake of its own on its own port, for
// the loopback build of the launcher (target ZelvaneLauncherLoopback) to talk to.
struct LauncherWebServices {
    FakeWebService accountSite;
    FakeWebService gameSite;
    FakeWebService launcherInfo;
    FakeWebService contentDelivery;
    FakeWebService accountApi;
    FakeWebService crashReportIngest;

    // The environment variables that point the loopback build at these services.
    std::map<std::string, std::string> launcherEnvironment() const;
};

}
