#pragma once

#include <string>

namespace zelvane {

// The hosts of the launcher's web endpoints and of its crash reports, one build-time setting
// each.
enum class WebHost {
    accountSite,
    gameSite,
    launcherInfo,
    contentDelivery,
    accountApi,
    crashReportIngest,
};

// Scheme and authority of a host's endpoints, without a trailing "/": "https://" and the
// host that the build names. The loopback build that the UI tests run answers
// "http://127.0.0.1:<port>" instead, with the port taken from the environment variable
// ZELVANE_LOOPBACK_PORT_<HOST> (ACCOUNT_SITE, GAME_SITE, LAUNCHER_INFO, CONTENT_DELIVERY,
// ACCOUNT_API, CRASH_REPORT_INGEST) when it is asked; without a usable port it answers port 0,
// which nothing serves. ZELVANE_LOOPBACK_HTTPS_<HOST>=1 makes that "https://127.0.0.1:<port>".
std::string webOrigin(WebHost host);

}
