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
    // The host's name in the loopback build's variables.
    const char* loopbackName;
};

HostSetting hostSetting(WebHost host)
{
    switch (host) {
    case WebHost::accountSite:
        return {settings::accountSiteHost, "ACCOUNT_SITE"};
    case WebHost::gameSite:
        return {settings::gameSiteHost, "GAME_SITE"};
    case WebHost::launcherInfo:
        return {settings::launcherInfoHost, "LAUNCHER_INFO"};
    case WebHost::contentDelivery:
        return {settings::contentDeliveryHost, "CONTENT_DELIVERY"};
    case WebHost::accountApi:
        return {settings::accountApiHost, "ACCOUNT_API"};
    case WebHost::crashReportIngest:
        return {settings::crashReportIngestHost, "CRASH_REPORT_INGEST"};
    }
    return {};
}

[[maybe_unused]] std::string_view variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? "" : value;
}

[[maybe_unused]] std::string loopbackOrigin(const std::string& name)
{
    const std::string_view port = variable("ZELVANE_LOOPBACK_PORT_" + name);
    const bool usable = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    const char* scheme = variable("ZELVANE_LOOPBACK_HTTPS_" + name) == "1" ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + (usable ? std::string(port) : "0");
}

}

std::string webOrigin(WebHost host)
{
    const HostSetting setting = hostSetting(host);
#ifdef ZELVANE_LOOPBACK_ENDPOINTS
    return loopbackOrigin(setting.loopbackName);
#else
    return "https://" + std::string(setting.host);
#endif
}

}
