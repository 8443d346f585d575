#include "Context.h"

#include <cstdlib>
#include <string_view>

#include "MemoryBound.h"
#include "Scheme.h"
#include "Windows.h"

namespace zelvane::sciter::engine {
namespace {

constexpr const char* AutomationVariable = "ZELVANE_UI_AUTOMATION";
constexpr const char* ScaleVariable = "ZELVANE_UI_SCALE";
constexpr const char* AutomationBrowserName = "ZelvaneLauncher";

WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer)
{
    // The session drives the window that exists; it never opens one of its own.
    return firstWindowView();
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, AutomationBrowserName);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), nullptr);
}

void forgetProxies(GObject* resolver, GAsyncResult* result, gpointer)
{
    g_strfreev(g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr));
}

// The native fetch asks the system's proxy resolver before its first connection, and the
// resolver's first answer is slow: it loads its modules and reads the proxy settings, in part
// on the main thread. Asked once as soon as the main loop is idle, while the first page is
// still loading, it has its answers ready when that page fetches.
void prepareProxyResolver()
{
    g_idle_add(
        [](gpointer) -> gboolean {
            g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), "http://127.0.0.1/", nullptr,
                                          &forgetProxies, nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

WebKitWebContext* makeContext()
{
    prepareProxyResolver();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* bound = webProcessMemoryBound();
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", bound, nullptr));
    webkit_memory_pressure_settings_free(bound);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    registerEngineScheme(context);
    if (automationRequested()) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
    }
    return context;
}

}

WebKitWebContext* engineWebContext()
{
    static WebKitWebContext* const context = makeContext();
    return context;
}

bool automationRequested()
{
    const char* value = std::getenv(AutomationVariable);
    return value != nullptr && std::string_view(value) == "1";
}

double userInterfaceScale()
{
    const char* value = std::getenv(ScaleVariable);
    if (value == nullptr) {
        return 1.0;
    }
    char* end = nullptr;
    const double scale = std::strtod(value, &end);
    return end != value && *end == '\0' && scale >= 0.25 && scale <= 8 ? scale : 1.0;
}

}
