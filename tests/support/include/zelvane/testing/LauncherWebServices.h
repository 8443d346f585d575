#pragma once

#include <map>
#include <string>
#include <vector>

#include "zelvane/testing/FakeWebService.h"

namespace zelvane::testing {

// The web services that the launcher reaches, each a fake of its own on its own port, for
// the loopback build of the launcher (target ZelvaneLauncherLoopback) to talk to.
struct LauncherWebServices {
    // One of the services below, as `&LauncherWebServices::launcherInfo`.
    using Host = FakeWebService LauncherWebServices::*;

    // The services of `httpsHosts` serve https with `LoopbackCertificates::shared()`, the
    // others plain http.
    explicit LauncherWebServices(const std::vector<Host>& httpsHosts = {});

    FakeWebService accountSite;
    FakeWebService gameSite;
    FakeWebService launcherInfo;
    FakeWebService contentDelivery;
    FakeWebService accountApi;
    FakeWebService crashReportIngest;

    // The environment variables that point the loopback build at these services: each host's
    // port, whether it is reached over https, and, when one is, SSL_CERT_FILE naming the
    // authority of the shared certificates, for the launcher to trust.
    std::map<std::string, std::string> launcherEnvironment() const;
};

}
