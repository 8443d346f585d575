/*
 * Implements the backend's windows. Each EngineWindow owns a GTK toplevel holding a WebKit view,
 * and is kept in a registry under a handle that counts up. The free functions at the end look
 * windows up by handle and form the WindowBackend table that windowBackendCalls returns. Pages
 * reach the program through prompt dialogs that carry a mark, and these are answered inside the
 * signal. Closing is deferred to an idle callback, and further still while any page call is on the
 * stack. The GTK destroy signal is where a window is torn down and leaves the registry; when that
 * window is the main one, the message loop ends.
 */
#include "Windows.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>

#include "Front.h"
#include "MessageLoop.h"
#include "Bridge.h"
#include "Context.h"
#include "MemoryBound.h"
#include "Runtime.h"
#include "WindowShape.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter::engine {
namespace {

// Windows by handle; handles count up and are never used twice.
std::map<WindowHandle, std::unique_ptr<EngineWindow>>& registry()
{
    // An ordered map, so begin() is the live window with the lowest handle, that is, the oldest
    // one.
    static std::map<WindowHandle, std::unique_ptr<EngineWindow>> windows;
    return windows;
}

// Starts at 0, so the first handle is 1 and 0 stays free to mean "no window", as createWindow
// answers on failure.
WindowHandle lastHandle = 0;

// How long a window that is shown waits unseen for its page to paint.
constexpr guint LongestUnseenMilliseconds = 1000;
// Moves of a window that is not on the screen get no answer; only the last few are kept.
constexpr std::size_t MaximumPendingMoves = 8;

WebKitSettings* makeViewSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE, "enable-page-cache", FALSE, "enable-html5-database", FALSE,
                 "enable-html5-local-storage", FALSE, "enable-webgl", FALSE, "enable-webaudio", FALSE,
                 "enable-media", FALSE, "enable-dns-prefetching", FALSE, "javascript-can-open-windows-automatically",
                 FALSE, "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
                 FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "default-charset",
                 "utf-8", nullptr);
    return settings;
}

WebKitUserContentManager* makeContentManager()
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected into the top frame only, at document start, so the runtime exists before any script
    // of the page runs.
    WebKitUserScript* runtime =
        webkit_user_script_new(std::string(runtimeScript()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, runtime);
    // The content manager keeps its own reference to the script, so this one can be dropped.
    webkit_user_script_unref(runtime);
    return content;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // compare clamps the length to the text, so a text shorter than the prefix compares unequal
    // and nothing is thrown: "thi" does not start with "this:".
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The virtual file system joins "this://app" and a member path with a backslash; the web
// view wants a URL.
std::string engineAddress(std::string address)
{
    if (startsWith(address, "this:")) {
        std::replace(address.begin(), address.end(), '\\', '/');
    }
    return address;
}

// Calls of pages into the program in progress. A call runs inside its web view's signal and
// may run a loop of its own meanwhile (a modal box): no window is destroyed under it, since
// the call is still on the stack. A window that is to go then goes once the calls have returned.
int callsInProgress = 0;
std::vector<WindowHandle> destroyedAfterCalls;

void destroyFromLoop(WindowHandle handle)
{
    // The handle travels through the idle callback, not the pointer, so a window that has gone by
    // then is simply not found. If calls are still in progress when the callback runs, the handle
    // is parked, and answerCallOfPage schedules it again later.
    g_idle_add(
        [](gpointer data) -> gboolean {
            const auto handle = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(data));
            if (callsInProgress > 0) {
                destroyedAfterCalls.push_back(handle);
            } else if (EngineWindow* window = findWindow(handle); window != nullptr && window->widget() != nullptr) {
                gtk_widget_destroy(window->widget());
            }
            return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(handle)));
}

std::string answerCallOfPage(EngineWindow& window, std::string_view request)
{
    // The counter nests. A call that runs a modal loop, in which a second call is answered, raises
    // it to 2, and only the outermost return releases the parked windows.
    ++callsInProgress;
    std::string answer = answerEngineCall(window, request);
    if (--callsInProgress == 0) {
        // The list is swapped out before the loop. An idle callback that finds new calls in
        // progress then pushes onto a fresh list, not onto the one being walked.
        for (const WindowHandle handle : std::exchange(destroyedAfterCalls, {})) {
            destroyFromLoop(handle);
        }
    }
    return answer;
}

// The ScriptDialog's message for an engine call starts with this mark.
constexpr std::string_view BridgeMark = "\x01zelvane-engine\x01";

// 128 random bits in hexadecimal, from the system's random source.
std::string randomKey()
{
    std::random_device source;
    std::string key;
    // Four draws, each printed as exactly eight zero-padded hex digits (nine bytes with the
    // terminator), make a key of 32 characters.
    for (int i = 0; i < 4; ++i) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
        key += digits;
    }
    return key;
}

}

// pageFetches starts with page 0, before any page is committed. startPage replaces it with one for
// each new page.
EngineWindow::EngineWindow(WindowHandle handle, std::uint32_t flags, const FrameRect* frame, AssetHead* asset)
    : windowHandle(handle), creationFlags(flags), windowAsset(asset),
      pageFetches(std::make_unique<NativeFetches>(handle, 0))
{
    gtkWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(gtkWindow), (flags & WindowFlag::TitleBar) != 0);
    resizable = (flags & WindowFlag::Resizeable) != 0;

    WebKitSettings* settings = makeViewSettings();
    WebKitUserContentManager* content = makeContentManager();
    webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engineWebContext(), "settings",
                                           settings, "user-content-manager", content, "is-controlled-by-automation",
                                           automationRequested() ? TRUE : FALSE, nullptr));
    // The view holds its own references to the settings and the content manager, so the ones made
    // here are released.
    g_object_unref(settings);
    g_object_unref(content);
    webkit_web_view_set_zoom_level(webView, cssZoom());
    gtk_container_add(GTK_CONTAINER(gtkWindow), GTK_WIDGET(webView));
    gtk_widget_show(GTK_WIDGET(webView));

    // Each handler gets this as its data, and forgetWidgets disconnects by that same data. No
    // handler is left to call into a window object that has gone.
    g_signal_connect(gtkWindow, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(gtkWindow, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView, "notify::title", G_CALLBACK(onTitleChanged), this);
    g_signal_connect(webView, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(webView, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(webView, "size-allocate", G_CALLBACK(onViewSizeAllocate), this);
    silenceWatch = std::make_unique<SilenceWatch>(webView, [] { return callsInProgress > 0; });

    // With no frame, GTK's default size and place stay as they are, and currentBox stays empty
    // until the first configure event.
    if (frame != nullptr) {
        move({frame->x, frame->y, frame->width, frame->height});
    }
    // The window holds a reference to its asset from here on. onDestroy releases it.
    if (windowAsset != nullptr) {
        windowAsset->entryPoints->addRef(windowAsset);
    }
}

EngineWindow::~EngineWindow()
{
    // Reached when the object goes while its widget still exists. forgetWidgets runs first, so the
    // destroy signal no longer reaches onDestroy and the registry is not touched again from inside
    // this destructor.
    if (gtkWindow != nullptr) {
        GtkWidget* widget = gtkWindow;
        forgetWidgets();
        gtk_widget_destroy(widget);
    }
}

bool EngineWindow::isMain() const
{
    return (creationFlags & WindowFlag::Main) != 0;
}

void EngineWindow::setCallback(HostCallback callback, void* param)
{
    hostCallback = callback;
    hostParam = param;
}

bool EngineWindow::attachEventHandler(ElementEventHandler handler, void* tag, std::uint32_t subscription)
{
    if (handler == nullptr) {
        return false;
    }
    eventHandler = handler;
    eventTag = tag;
    eventSubscription = subscription;
    return true;
}

bool EngineWindow::dataReady(const std::string& uri, const unsigned char* data, std::uint32_t length)
{
    // Accepted only while loadData is waiting inside the host callback, the one span in which
    // pendingUri is set. Data for any other URI is refused, and so is null data with a non-zero
    // length. Null data with length 0 gives an empty member, which still counts as found.
    if (uri != pendingUri || (data == nullptr && length != 0)) {
        return false;
    }
    pendingData.emplace(data, data + length);
    return true;
}

std::optional<std::vector<unsigned char>> EngineWindow::loadData(const std::string& uri)
{
    if (hostCallback == nullptr) {
        return std::nullopt;
    }
    // The request is synchronous: the host is expected to call dataReady before its callback
    // returns. The URI is cleared afterwards, so a late dataReady is refused. exchange returns the
    // data and also leaves the slot empty.
    pendingUri = uri;
    pendingData.reset();
    const std::u16string wideUri = utf16FromUtf8(uri);
    hostCallback(HostNotification{HostNotificationCode::LoadData, windowHandle, wideUri.c_str()}, hostParam);
    pendingUri.clear();
    return std::exchange(pendingData, std::nullopt);
}

bool EngineWindow::load(const std::string& address)
{
    if (webView == nullptr) {
        return false;
    }
    const std::string target = engineAddress(address);
    // A page that is not there is refused at once, and the page that asked goes on running.
    if (startsWith(target, "this:") && !loadData(target)) {
        engineMessage(OutputSeverity::Error, "Unable to load " + target + ": no such member in the archive.");
        return false;
    }
    webkit_web_view_load_uri(webView, target.c_str());
    return true;
}

// A view paints only once its window is mapped, and a window mapped at once would show its
// empty background until then. So a window that is shown is mapped first with an empty shape,
// which the screen shows nothing of, and the page is asked to report when it has painted; then
// the shape goes and the window appears with the page on it. A page that does not report in
// time is shown as it is.
bool EngineWindow::setState(WindowState state)
{
    if (gtkWindow == nullptr) {
        return false;
    }
    // A closed state closes the window. A hidden window is mapped unseen. A visible window that
    // has already been revealed is raised. A visible window that is still unseen is left alone,
    // because reveal will present it.
    if (state == WindowState::Closed) {
        close();
    } else if (!gtk_widget_get_visible(gtkWindow)) {
        mapUnseen();
    } else if (!unseen) {
        gtk_window_present(GTK_WINDOW(gtkWindow));
    }
    return true;
}

void EngineWindow::mapUnseen()
{
    // shapeToNothing realizes the window first, so its empty shape is in place before
    // gtk_widget_show maps it.
    shapeToNothing(gtkWindow);
    unseen = true;
    gtk_widget_show(gtkWindow);
    askForPaintReport();
    // The timer carries the handle, so a window destroyed within the second is not touched. The
    // source id is cleared before reveal, so stopRevealTimer does not remove the source that is
    // running and is already removing itself.
    revealTimer = g_timeout_add(
        LongestUnseenMilliseconds,
        [](gpointer data) -> gboolean {
            if (EngineWindow* window = findWindow(static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(data)))) {
                window->revealTimer = 0;
                window->reveal();
            }
            return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(windowHandle)));
}

void EngineWindow::askForPaintReport()
{
    // Each request gets a new number, and pagePainted reveals only on the latest one. For example,
    // request 1 is sent, a resize sends request 2, and a report for 1 then changes nothing while
    // the report for 2 reveals. deliverToPage drops the request once the page has changed.
    deliverToPage(pageNumber, {{"kind", "reportPaint"}, {"request", ++paintReportRequest}});
}

void EngineWindow::pagePainted(std::uint64_t request)
{
    if (request == paintReportRequest) {
        reveal();
    }
}

void EngineWindow::reveal()
{
    // reveal runs at most once per unseen spell: whichever comes first, the paint report or the
    // timer, reveals, and the timer is stopped.
    if (!unseen || gtkWindow == nullptr) {
        return;
    }
    unseen = false;
    stopRevealTimer();
    restoreShape(gtkWindow);
    gtk_window_present(GTK_WINDOW(gtkWindow));
}

void EngineWindow::stopRevealTimer()
{
    if (revealTimer != 0) {
        g_source_remove(std::exchange(revealTimer, 0u));
    }
}

void EngineWindow::close()
{
    // closing is never reset, so a window is queued for destruction only once, however many times
    // it is asked to close.
    if (closing || gtkWindow == nullptr) {
        return;
    }
    closing = true;
    destroyFromLoop(windowHandle);
}

double EngineWindow::cssZoom() const
{
    // With pxAsDip the page is zoomed by the interface scale. Otherwise the zoom undoes GDK's
    // scale: at scale 2 the zoom is 0.5, so devicePixelRatio comes to 0.5 × 2 = 1 and a CSS pixel
    // is one device pixel.
    return engineOptions().pxAsDip ? userInterfaceScale() : 1.0 / gdkScale();
}

int EngineWindow::gdkScale() const
{
    // max keeps the scale at least 1, so the divisions in move and setResizable never divide by
    // zero.
    return gtkWindow == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(gtkWindow));
}

double EngineWindow::devicePixelRatio() const
{
    return cssZoom() * gdkScale();
}

ScreenRect EngineWindow::box() const
{
    return gtkWindow == nullptr ? ScreenRect{} : currentBox;
}

void EngineWindow::move(const ScreenRect& rect)
{
    if (gtkWindow == nullptr) {
        return;
    }
    // The rect is in device pixels, and GTK takes logical ones. At scale 2, a width of 801 becomes
    // 400 logical pixels and is recorded as 800, the size the window will really get, so the
    // configure answer can match it.
    const int scale = gdkScale();
    const int width = std::max(1, rect.width / scale);
    const int height = std::max(1, rect.height / scale);
    currentBox = {rect.x, rect.y, width * scale, height * scale};
    pendingMoves.push_back(currentBox);
    // Only the newest MaximumPendingMoves moves are kept. The oldest is dropped first.
    if (pendingMoves.size() > MaximumPendingMoves) {
        pendingMoves.pop_front();
    }
    // The limits are set before the resize, so the hints of a fixed-size window already allow the
    // new size.
    applySizeLimits(width, height);
    gtk_window_move(GTK_WINDOW(gtkWindow), rect.x / scale, rect.y / scale);
    gtk_window_resize(GTK_WINDOW(gtkWindow), width, height);
}

// A window that may not be resized keeps the size the program gives it: the window system
// is told that it has exactly that size.
void EngineWindow::applySizeLimits(int width, int height)
{
    GdkGeometry geometry{};
    if (resizable) {
        // A resizable window only gets a minimum of 1×1, which lifts any fixed size set earlier.
        geometry.min_width = 1;
        geometry.min_height = 1;
        gtk_window_set_geometry_hints(GTK_WINDOW(gtkWindow), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        return;
    }
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(gtkWindow), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

GdkMonitor* EngineWindow::monitor() const
{
    GdkDisplay* display = gtk_widget_get_display(gtkWindow);
    GdkWindow* window = gtk_widget_get_window(gtkWindow);
    // The window's monitor is found only once it is realized. Otherwise the primary monitor is
    // used, then the first one. If there is still none, workArea and monitorArea answer an empty
    // rect.
    GdkMonitor* found = window != nullptr ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (found == nullptr) {
        found = gdk_display_get_primary_monitor(display);
    }
    return found != nullptr ? found : gdk_display_get_monitor(display, 0);
}

ScreenRect EngineWindow::scaled(const GdkRectangle& area) const
{
    const int scale = gdkScale();
    // GDK gives monitor areas in logical pixels. They are scaled to device pixels, the units that
    // move and box use.
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

ScreenRect EngineWindow::workArea() const
{
    GdkMonitor* found = gtkWindow == nullptr ? nullptr : monitor();
    if (found == nullptr) {
        return {};
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(found, &area);
    return scaled(area);
}

ScreenRect EngineWindow::monitorArea() const
{
    GdkMonitor* found = gtkWindow == nullptr ? nullptr : monitor();
    if (found == nullptr) {
        return {};
    }
    GdkRectangle area{};
    gdk_monitor_get_geometry(found, &area);
    return scaled(area);
}

bool EngineWindow::isResizable() const
{
    return resizable;
}

void EngineWindow::setResizable(bool value)
{
    resizable = value;
    if (gtkWindow != nullptr) {
        const ScreenRect current = box();
        const int scale = gdkScale();
        // Applied again with the current size, so a switch to fixed size pins the window at the
        // size it has now.
        applySizeLimits(std::max(1, current.width / scale), std::max(1, current.height / scale));
    }
}

void EngineWindow::minimize()
{
    if (gtkWindow != nullptr) {
        gtk_window_iconify(GTK_WINDOW(gtkWindow));
    }
}

std::optional<std::string> EngineWindow::selectFolder(const std::string& caption, const std::string& startFolder)
{
    // Tests answer the chooser through the environment: the folder, or empty for a cancel.
    if (const char* answer = std::getenv("ZELVANE_FOLDER_CHOOSER_ANSWER")) {
        return *answer == '\0' ? std::nullopt : std::optional<std::string>(answer);
    }
    if (gtkWindow == nullptr) {
        return std::nullopt;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(caption.c_str(), GTK_WINDOW(gtkWindow),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    if (!startFolder.empty()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
    }
    std::optional<std::string> chosen;
    // The end of the session answers the chooser as its Cancel button does: no folder.
    if (runModalDialog(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) == GTK_RESPONSE_ACCEPT) {
        if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = folder;
            g_free(folder);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

void EngineWindow::applyPageSettings(const PageWindowSettings& settings)
{
    if (gtkWindow == nullptr) {
        return;
    }
    const bool titleBar = (creationFlags & WindowFlag::TitleBar) != 0;
    // A frame of "solid" takes the decoration away. A window made without a title bar never gets
    // one from a page.
    gtk_window_set_decorated(GTK_WINDOW(gtkWindow), titleBar && settings.frame != "solid");
    if (!settings.iconAddress.empty()) {
        setIcon(settings.iconAddress);
    }
    if (settings.resizable) {
        setResizable(*settings.resizable);
    }
    // Sizes are given in CSS pixels and turned into device pixels. A width of 400 at a ratio of
    // 1.5 becomes 600. A dimension that is not given keeps the current box's value.
    if (settings.width || settings.height) {
        ScreenRect rect = box();
        const double ratio = devicePixelRatio();
        if (settings.width) {
            rect.width = static_cast<int>(std::lround(*settings.width * ratio));
        }
        if (settings.height) {
            rect.height = static_cast<int>(std::lround(*settings.height * ratio));
        }
        move(rect);
    }
}

void EngineWindow::setIcon(const std::string& address)
{
    // The icon is fetched from the archive through the host callback, the same way pages are
    // checked.
    const auto data = loadData(engineAddress(address));
    if (!data) {
        engineMessage(OutputSeverity::Warning, "The window icon " + address + " is not in the archive.");
        return;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool read = gdk_pixbuf_loader_write(loader, data->data(), data->size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, and the window takes its own reference to it, so releasing
    // the loader afterwards does not take the icon away.
    if (GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        gtk_window_set_icon(GTK_WINDOW(gtkWindow), icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        engineMessage(OutputSeverity::Warning, "The window icon " + address + " is not an image.");
    }
    g_object_unref(loader);
}

void EngineWindow::deliverToPage(std::uint64_t page, const nlohmann::json& event)
{
    // An event addressed to a page that has since been replaced is dropped, so it never reaches
    // the page that followed.
    if (webView == nullptr || page != pageNumber) {
        return;
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    // The replace error handler turns invalid UTF-8 into replacement characters instead of
    // throwing.
    const std::string text = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(text.c_str()));
    // The call is asynchronous and nothing waits for its result. The variant from
    // g_variant_builder_end is floating and is consumed by the call.
    webkit_web_view_call_async_javascript_function(webView, std::string(deliveryFunctionBody()).c_str(), -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

void EngineWindow::notifyDocument(ElementEventCode code)
{
    // Only a handler that subscribed to the Document group hears of these events.
    if (eventHandler == nullptr || (eventSubscription & ElementEventGroup::Document) == 0) {
        return;
    }
    const char* uri = webView == nullptr ? nullptr : webkit_web_view_get_uri(webView);
    // After forgetWidgets the view is null, and the event then carries an empty URI.
    const std::u16string wideUri = utf16FromUtf8(uri == nullptr ? "" : uri);
    eventHandler(eventTag, ElementEvent{code, windowHandle, wideUri.c_str()});
}

std::optional<std::string> EngineWindow::takePageKey()
{
    // The key is handed out once per page, and only to a page from the archive. isPageKey accepts
    // a key only after it has been taken, so a second asker, or a page from elsewhere, gets
    // nothing.
    if (!pageFromArchive || pageKeyTaken) {
        return std::nullopt;
    }
    pageKeyTaken = true;
    return pageKey;
}

bool EngineWindow::isPageKey(std::string_view key) const
{
    return pageKeyTaken && key == pageKey;
}

void EngineWindow::startPage()
{
    // Each commit after the first closes the previous document for the handler.
    if (pageNumber > 0) {
        notifyDocument(ElementEventCode::DocumentClosed);
    }
    // Raising the number makes deliveries and paint reports still addressed to the old page stale.
    // The page also gets a new key and a new set of fetches, and its files are closed.
    ++pageNumber;
    const char* uri = webkit_web_view_get_uri(webView);
    pageFromArchive = uri != nullptr && startsWith(uri, "this:");
    pageKey = randomKey();
    pageKeyTaken = false;
    pageFetches = std::make_unique<NativeFetches>(windowHandle, pageNumber);
    pageFiles.closeAll();
    silenceWatch->watchNewPage();
}

void EngineWindow::forgetWidgets()
{
    // The watch goes first, while the view it was given still exists. After this the pointers are
    // null, which turns load, setState and the other calls into no-ops.
    silenceWatch.reset();
    if (webView != nullptr) {
        g_signal_handlers_disconnect_by_data(webView, this);
    }
    if (gtkWindow != nullptr) {
        g_signal_handlers_disconnect_by_data(gtkWindow, this);
    }
    webView = nullptr;
    gtkWindow = nullptr;
}

void EngineWindow::onDestroy(GtkWidget*, EngineWindow* window)
{
    // The order matters. The widgets are forgotten before the document is closed, so the event
    // carries an empty URI. The handle and the main flag are copied before the registry erase
    // destroys this object. The asset is taken out first and released only after the erase.
    window->stopRevealTimer();
    window->forgetWidgets();
    window->notifyDocument(ElementEventCode::DocumentClosed);
    window->pageFetches.reset();
    window->pageFiles.closeAll();
    const WindowHandle handle = window->windowHandle;
    const bool wasMain = window->isMain();
    if (window->hostCallback != nullptr) {
        window->hostCallback(HostNotification{HostNotificationCode::WindowDestroyed, handle, nullptr},
                             window->hostParam);
    }
    AssetHead* asset = std::exchange(window->windowAsset, nullptr);
    registry().erase(handle); // window is gone from here on
    if (asset != nullptr) {
        asset->entryPoints->release(asset);
    }
    if (wasMain) {
        endMessageLoop();
    }
}

gboolean EngineWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, EngineWindow* window)
{
    const int scale = window->gdkScale();
    // Configure events come in logical pixels and are scaled to device pixels, so they can be
    // compared with pending moves.
    window->windowConfigured({event->x * scale, event->y * scale, event->width * scale, event->height * scale});
    return FALSE;
}

// Where the window system has put the window. The answer to a move that a later move of the
// program's has overtaken changes nothing: the window is on its way to the later place.
void EngineWindow::windowConfigured(const ScreenRect& rect)
{
    // For example, with pending moves A, B and C: an answer of B drops A and B, C stays pending,
    // and the box is left alone. An answer matching none of them drops only A. The box follows the
    // window system only once nothing is pending.
    const auto same = [&](const ScreenRect& pending) {
        return pending.x == rect.x && pending.y == rect.y && pending.width == rect.width &&
               pending.height == rect.height;
    };
    const auto answered = std::find_if(pendingMoves.begin(), pendingMoves.end(), same);
    if (answered != pendingMoves.end()) {
        pendingMoves.erase(pendingMoves.begin(), answered + 1);
    } else if (!pendingMoves.empty()) {
        pendingMoves.pop_front(); // the window system changed the oldest move
    }
    if (pendingMoves.empty()) {
        currentBox = rect;
    }
}

void EngineWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, EngineWindow* window)
{
    // A commit begins a new page, and a finished load makes the document ready.
    if (event == WEBKIT_LOAD_COMMITTED) {
        window->startPage();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        window->notifyDocument(ElementEventCode::DocumentReady);
    }
}

gboolean EngineWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, EngineWindow*)
{
    // A load cancelled by another navigation is not reported, and FALSE leaves it to WebKit.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return FALSE;
    }
    engineMessage(OutputSeverity::Error, std::string("Unable to load ") + uri + ": " + error->message);
    return TRUE; // no error page: the window keeps what it shows
}

void EngineWindow::onTitleChanged(WebKitWebView* view, GParamSpec*, EngineWindow* window)
{
    const char* title = webkit_web_view_get_title(view);
    // A page with no title gives the window an empty title.
    gtk_window_set_title(GTK_WINDOW(window->gtkWindow), title == nullptr ? "" : title);
}

gboolean EngineWindow::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, EngineWindow* window)
{
    const std::string_view message = webkit_script_dialog_get_message(dialog);
    const bool engineCall = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT &&
                            startsWith(message, BridgeMark);
    // Alerts, confirms and prompts without the mark are logged and swallowed. Returning TRUE keeps
    // WebKit from showing them.
    if (!engineCall) {
        engineMessage(OutputSeverity::Warning,
                      "A page asked for a dialog, which the launcher does not show: " + std::string(message));
        return TRUE;
    }
    // Answered inside the signal, so the page's call is synchronous and a WebDriver session
    // never sees an open prompt.
    const std::string answer = answerCallOfPage(*window, message.substr(BridgeMark.size()));
    webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
    return TRUE;
}

gboolean EngineWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      EngineWindow*)
{
    // Responses are left to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    // Pages live in the archive: a navigation elsewhere, or a new window, is refused.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri == nullptr ? "" : uri;
    // Only navigation actions pass, and only to this: or about:blank. A new-window action is
    // refused even when it points into the archive.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (startsWith(target, "this:") || target == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    engineMessage(OutputSeverity::Warning, "A page tried to open " + target + ", which is refused.");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void EngineWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          EngineWindow* window)
{
    // The silence flag is taken before the watch is stopped. An end asked for through the API
    // counts only when the silence watch caused it.
    const bool endedBySilence = window->silenceWatch->takeEndedBySilence();
    window->silenceWatch->stop();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !endedBySilence) {
        return;
    }
    if (endedBySilence) {
        window->webProcessLost("was ended: its page answered nothing for " +
                               std::to_string(SilenceWatch::SilenceLimit.count()) + " s");
    } else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        window->webProcessLost("was ended: it held more than the " + std::to_string(WebProcessMemoryLimitMiB) +
                               " MiB it may hold");
    } else {
        window->webProcessLost("crashed");
    }
}

// The first loss loads the page again in a new web process, marked as recovered; a second one
// is the window's failure: the program hears of it, and the window closes, so that no window is
// left that answers nothing.
void EngineWindow::webProcessLost(const std::string& how)
{
    const std::string lost = "The page's web process " + how;
    // recovered is never reset, so a second loss on any later page closes the window.
    if (!recovered) {
        recovered = true;
        engineMessage(OutputSeverity::Error, lost + "; the page is loaded again, as recovered.");
        webkit_web_view_reload(webView);
        return;
    }
    engineMessage(OutputSeverity::Error, lost + ", after the page had come back once; the window cannot go on.");
    if (hostCallback != nullptr) {
        hostCallback(HostNotification{HostNotificationCode::PageFailed, windowHandle, nullptr}, hostParam);
    }
    close();
}

// A view that gets a new size paints anew: a window still unseen waits for that paint.
void EngineWindow::onViewSizeAllocate(GtkWidget*, GdkRectangle* allocation, EngineWindow* window)
{
    // Allocations of the same size are ignored. A new size while unseen sends a fresh request,
    // which supersedes any earlier one.
    if (allocation->width == window->viewWidth && allocation->height == window->viewHeight) {
        return;
    }
    window->viewWidth = allocation->width;
    window->viewHeight = allocation->height;
    if (window->unseen) {
        window->askForPaintReport();
    }
}

void EngineWindow::onViewClose(WebKitWebView*, EngineWindow* window)
{
    // A WebDriver session that ends closes the view: the window really goes.
    window->close();
}

EngineWindow* findWindow(WindowHandle handle)
{
    const auto found = registry().find(handle);
    return found == registry().end() ? nullptr : found->second.get();
}

EngineWindow* windowOfView(WebKitWebView* view)
{
    // A linear search over all windows.
    for (const auto& [handle, window] : registry()) {
        if (window->view() == view) {
            return window.get();
        }
    }
    return nullptr;
}

WebKitWebView* firstWindowView()
{
    // The oldest live window's view, or null when there is no window.
    return registry().empty() ? nullptr : registry().begin()->second->view();
}

namespace {

WindowHandle createWindow(std::uint32_t flags, const FrameRect* frame, AssetHead* windowAsset)
{
    if (!displayReady()) {
        engineMessage(OutputSeverity::Error, "No display to open a window on.");
        return 0;
    }
    // The counter moves only once a display is known, so no handle is used up by a failure.
    const WindowHandle handle = ++lastHandle;
    registry().emplace(handle, std::make_unique<EngineWindow>(handle, flags, frame, windowAsset));
    return handle;
}

void setWindowCallback(WindowHandle window, HostCallback callback, void* param)
{
    if (EngineWindow* found = findWindow(window)) {
        found->setCallback(callback, param);
    }
}

bool attachWindowEventHandler(WindowHandle window, ElementEventHandler handler, void* tag, std::uint32_t subscription)
{
    EngineWindow* found = findWindow(window);
    return found != nullptr && found->attachEventHandler(handler, tag, subscription);
}

bool windowDataReady(WindowHandle window, const char16_t* uri, const unsigned char* data, std::uint32_t length)
{
    EngineWindow* found = findWindow(window);
    // A null URI is refused. The URI is turned into UTF-8 to be compared with pendingUri.
    return found != nullptr && uri != nullptr && found->dataReady(utf8FromUtf16(uri), data, length);
}

bool loadWindowFile(WindowHandle window, const char16_t* address)
{
    EngineWindow* found = findWindow(window);
    return found != nullptr && address != nullptr && found->load(utf8FromUtf16(address));
}

bool windowExec(WindowHandle window, WindowCommand command, std::uintptr_t p1, std::uintptr_t)
{
    EngineWindow* found = findWindow(window);
    // Only SetState is served, and only with Shown or Closed. p2 is ignored.
    if (found == nullptr || command != WindowCommand::SetState) {
        return false;
    }
    const auto state = static_cast<WindowState>(p1);
    if (state != WindowState::Shown && state != WindowState::Closed) {
        return false;
    }
    return found->setState(state);
}

bool hasMainWindow()
{
    return std::any_of(registry().begin(), registry().end(), [](const auto& entry) { return entry.second->isMain(); });
}

// The end of the session closes every window as its close button does; the main window's end
// ends the loop.
void closeAllWindows()
{
    // close only queues an idle destruction, so nothing is erased from the registry while this
    // loop walks it.
    for (const auto& [handle, window] : registry()) {
        window->close();
    }
}

void runLoopThatClosesWindowsAtSessionEnd()
{
    runMessageLoop(&closeAllWindows);
}

void destroyAllWindows()
{
    // begin() is read again on each pass. Destroying the widget erases the entry through
    // onDestroy, and a window without a widget is erased directly, so each pass removes the first
    // entry.
    while (!registry().empty()) {
        const auto first = registry().begin();
        if (GtkWidget* widget = first->second->widget()) {
            gtk_widget_destroy(widget); // its destroy handler takes it out of the registry
        } else {
            registry().erase(first);
        }
    }
}

}

const WindowBackend& windowBackendCalls()
{
    // The order must match the members of WindowBackend. The message loop slot gets the loop that
    // closes all windows at session end.
    static constexpr WindowBackend calls{
        &createWindow,   &setWindowCallback, &attachWindowEventHandler, &windowDataReady,
        &loadWindowFile, &windowExec,        &hasMainWindow,            &runLoopThatClosesWindowsAtSessionEnd,
        &destroyAllWindows,
    };
    return calls;
}

}
