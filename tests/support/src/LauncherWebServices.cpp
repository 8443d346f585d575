#include "zelvane/testing/LauncherWebServices.h"

namespace zelvane::testing {

std::map<std::string, std::string> LauncherWebServices::launcherEnvironment() const
{
    return {
        {"ZELVANE_LOOPBACK_PORT_ACCOUNT_SITE", std::to_string(accountSite.port())},
        {"ZELVANE_LOOPBACK_PORT_GAME_SITE", std::to_string(gameSite.port())},
        {"ZELVANE_LOOPBACK_PORT_LAUNCHER_INFO", std::to_string(launcherInfo.port())},
        {"ZELVANE_LOOPBACK_PORT_CONTENT_DELIVERY", std::to_string(contentDelivery.port())},
        {"ZELVANE_LOOPBACK_PORT_ACCOUNT_API", std::to_string(accountApi.port())},
        {"ZELVANE_LOOPBACK_PORT_CRASH_REPORT_INGEST", std::to_string(crashReportIngest.port())},
    };
}

}
