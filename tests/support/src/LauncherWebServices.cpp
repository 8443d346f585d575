/*
 * Bundles the six fake web services the launcher talks to, each on its own loopback port and
 * served over HTTPS only for the hosts the caller lists. A Host is compared by value against the
 * list, and each member passes its own member pointer, so the pointer serves as the host's
 * identity. launcherEnvironment turns the ports and schemes into the variables the launcher reads.
 */
#include "zelvane/testing/LauncherWebServices.h"

#include <algorithm>
#include <utility>

namespace zelvane::testing {
namespace {

// A service listed in httpsHosts serves TLS with the process-wide loopback certificates; any other
// service serves plain HTTP.
FakeWebService serviceFor(LauncherWebServices::Host host, const std::vector<LauncherWebServices::Host>& httpsHosts)
{
    if (std::find(httpsHosts.begin(), httpsHosts.end(), host) != httpsHosts.end()) {
        return FakeWebService(LoopbackCertificates::shared());
    }
    return FakeWebService();
}

}

// Each member is built from its own member pointer, so a Host in httpsHosts selects exactly that
// service.
LauncherWebServices::LauncherWebServices(const std::vector<Host>& httpsHosts)
    : accountSite(serviceFor(&LauncherWebServices::accountSite, httpsHosts)),
      gameSite(serviceFor(&LauncherWebServices::gameSite, httpsHosts)),
      launcherInfo(serviceFor(&LauncherWebServices::launcherInfo, httpsHosts)),
      contentDelivery(serviceFor(&LauncherWebServices::contentDelivery, httpsHosts)),
      accountApi(serviceFor(&LauncherWebServices::accountApi, httpsHosts)),
      crashReportIngest(serviceFor(&LauncherWebServices::crashReportIngest, httpsHosts))
{
}

std::map<std::string, std::string> LauncherWebServices::launcherEnvironment() const
{
    // The hosts as the loopback build's variables name them.
    const std::pair<const char*, const FakeWebService*> hosts[] = {
        {"ACCOUNT_SITE", &accountSite},       {"GAME_SITE", &gameSite},     {"LAUNCHER_INFO", &launcherInfo},
        {"CONTENT_DELIVERY", &contentDelivery}, {"ACCOUNT_API", &accountApi}, {"CRASH_REPORT_INGEST", &crashReportIngest},
    };
    std::map<std::string, std::string> environment;
    for (const auto& [name, service] : hosts) {
        // One port variable per service, for example ZELVANE_LOOPBACK_PORT_GAME_SITE.
        environment.emplace(std::string("ZELVANE_LOOPBACK_PORT_") + name, std::to_string(service->port()));
        if (service->isSecure()) {
            environment.emplace(std::string("ZELVANE_LOOPBACK_HTTPS_") + name, "1");
            // emplace leaves an existing key as it is, so with several secure services the first
            // insertion stays; every one of them names the same authority file anyway.
            environment.emplace("SSL_CERT_FILE", LoopbackCertificates::shared().authorityFile().string());
        }
    }
    return environment;
}

}
