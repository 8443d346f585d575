#include "zelvane/Launcher/WebEndpoints.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "zelvane/Launcher/BuildSettings.h"

// This file is compiled twice: into the launcher with the build's hosts, and into the
// loopback build of the UI tests with ZELVANE_LOOPBACK_ENDPOINTS defined. Both define the
// same functions, so the loopback program's own copy takes the place of the library's.

namespace zelvane {
namespace {

struct HostSetting {
    std::string_view host;
    const char* loopbackPortVariable;
};

HostSetting hostSetting(WebHost host)
{
    switch (host) {
    case WebHost::accountSite:
        return {settings::accountSiteHost, "ZELVANE_LOOPBACK_PORT_ACCOUNT_SITE"};
    case WebHost::gameSite:
        return {settings::gameSiteHost, "ZELVANE_LOOPBACK_PORT_GAME_SITE"};
    case WebHost::launcherInfo:
        return {settings::launcherInfoHost, "ZELVANE_LOOPBACK_PORT_LAUNCHER_INFO"};
    case WebHost::contentDelivery:
        return {settings::contentDeliveryHost, "ZELVANE_LOOPBACK_PORT_CONTENT_DELIVERY"};
    case WebHost::accountApi:
        return {settings::accountApiHost, "ZELVANE_LOOPBACK_PORT_ACCOUNT_API"};
    case WebHost::crashReportIngest:
        return {settings::crashReportIngestHost, "ZELVANE_LOOPBACK_PORT_CRASH_REPORT_INGEST"};
    }
    return {};
}

[[maybe_unused]] std::string loopbackPort(const char* variable)
{
    const char* value = std::getenv(variable);
    const std::string_view port = value == nullptr ? "" : value;
    const bool usable = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    return usable ? std::string(port) : "0";
}

}

std::string webOrigin(WebHost host)
{
    const HostSetting setting = hostSetting(host);
#ifdef ZELVANE_LOOPBACK_ENDPOINTS
    return "http://127.0.0.1:" + loopbackPort(setting.loopbackPortVariable);
#else
    return "https://" + std::string(setting.host);
#endif
}

}
