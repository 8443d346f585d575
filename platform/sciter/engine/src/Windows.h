#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Fetch.h"
#include "PageFiles.h"
#include "SilenceWatch.h"
#include "WindowBackend.h"
#include "sciter/SciterApi.h"

// The engine's windows: a GTK window holding one web view each, known to the program by
// a handle that is never reused, so a handle of a window that is gone names nothing.

namespace zelvane::sciter::engine {

// A rectangle in physical (screen) pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What a page's root element asks of its window.
struct PageWindowSettings {
    std::string frame;          // "solid": the page draws its own frame
    std::string iconAddress;    // an archive address, or empty
    std::optional<bool> resizable;
    std::optional<double> width;  // CSS pixels
    std::optional<double> height; // CSS pixels
};

class EngineWindow {
public:
    EngineWindow(WindowHandle handle, std::uint32_t flags, const FrameRect* frame, AssetHead* asset);
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    WindowHandle handle() const { return windowHandle; }
    bool isMain() const;
    WebKitWebView* view() const { return webView; }
    AssetHead* asset() const { return windowAsset; }

    void setCallback(HostCallback callback, void* param);
    bool attachEventHandler(ElementEventHandler handler, void* tag, std::uint32_t subscription);
    bool dataReady(const std::string& uri, const unsigned char* data, std::uint32_t length);
    bool load(const std::string& address);
    bool setState(WindowState state);

    // The data of an address as the program gives it through the host callback; nothing when
    // the program has no callback or gave no data.
    std::optional<std::vector<unsigned char>> loadData(const std::string& uri);

    // Geometry, in physical pixels.
    double devicePixelRatio() const;
    ScreenRect box() const;
    void move(const ScreenRect& rect);
    ScreenRect workArea() const;
    ScreenRect monitorArea() const;
    bool isResizable() const;
    void setResizable(bool resizable);
    void minimize();
    std::optional<std::string> selectFolder(const std::string& caption, const std::string& startFolder);
    void applyPageSettings(const PageWindowSettings& settings);

    // Ends the window from the main loop, never while a call of a page into the program is in
    // progress (such a call may run a modal box's loop).
    void close();
    // The page has painted since it was asked the `request`-th time to report that (see setState).
    void pagePainted(std::uint64_t request);

    // The engine answers only the runtime of the page's top frame, and only for a page of the
    // archive. The runtime's first call of a page, made before any script of the page runs,
    // takes the page's key (nothing once it is taken, or for a page from elsewhere); every
    // later call of the runtime carries it.
    std::optional<std::string> takePageKey();
    bool isPageKey(std::string_view key) const;

    // The fetches and files of the page that is shown now; a new page starts with none.
    NativeFetches& fetches() { return *pageFetches; }
    PageFiles& files() { return pageFiles; }
    // Hands an event to the page that is shown now; events of an earlier page are dropped.
    void deliverToPage(std::uint64_t page, const nlohmann::json& event);
    std::uint64_t currentPage() const { return pageNumber; }

    void notifyDocument(ElementEventCode code);
    GtkWidget* widget() const { return gtkWindow; }

    // Whether a page of this window has lost its web process (a crash, the memory bound, or
    // silence past the watch's limit) and was loaded again in a new one. A page comes back so
    // once: a second loss is the window's failure, which the program hears of before the
    // window closes.
    bool hasRecovered() const { return recovered; }

private:
    static void onDestroy(GtkWidget* widget, EngineWindow* window);
    static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure* event, EngineWindow* window);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, EngineWindow* window);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 EngineWindow* window);
    static void onViewClose(WebKitWebView* view, EngineWindow* window);
    static void onTitleChanged(WebKitWebView* view, GParamSpec*, EngineWindow* window);
    static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, EngineWindow* window);
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   EngineWindow* window);
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                       EngineWindow* window);
    static void onViewSizeAllocate(GtkWidget* view, GdkRectangle* allocation, EngineWindow* window);

    void startPage();
    void forgetWidgets();
    void webProcessLost(const std::string& how);
    // Maps the window with nothing of it to be seen, and asks the page to report its paint.
    void mapUnseen();
    void askForPaintReport();
    // Lets the mapped window be seen.
    void reveal();
    void stopRevealTimer();
    // CSS pixels to the view's pixels, and the display's own integer scale.
    double cssZoom() const;
    int gdkScale() const;
    void applySizeLimits(int width, int height);
    void windowConfigured(const ScreenRect& rect);
    GdkMonitor* monitor() const;
    ScreenRect scaled(const GdkRectangle& area) const;
    void setIcon(const std::string& address);

    WindowHandle windowHandle;
    std::uint32_t creationFlags;
    AssetHead* windowAsset;
    GtkWidget* gtkWindow = nullptr;
    WebKitWebView* webView = nullptr;
    HostCallback hostCallback = nullptr;
    void* hostParam = nullptr;
    ElementEventHandler eventHandler = nullptr;
    void* eventTag = nullptr;
    std::uint32_t eventSubscription = 0;
    // The answer of SciterDataReady while a LoadData notification runs.
    std::string pendingUri;
    std::optional<std::vector<unsigned char>> pendingData;
    std::uint64_t pageNumber = 0;
    std::string pageKey;
    bool pageKeyTaken = false;
    bool pageFromArchive = false;
    std::unique_ptr<NativeFetches> pageFetches;
    PageFiles pageFiles;
    bool closing = false;
    bool resizable = false;
    // Mapped, but not to be seen until the page has painted or the wait has run out.
    bool unseen = false;
    guint revealTimer = 0;
    // The last question for a paint report; only its answer counts.
    std::uint64_t paintReportRequest = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    // Where the window is: as the program last asked, until the window system says otherwise.
    ScreenRect currentBox;
    std::deque<ScreenRect> pendingMoves;
    std::unique_ptr<SilenceWatch> silenceWatch;
    bool recovered = false;
};

EngineWindow* findWindow(WindowHandle handle);
EngineWindow* windowOfView(WebKitWebView* view);
// The view of the oldest window that still exists, or null.
WebKitWebView* firstWindowView();

// The window calls of the backend, with its message loop.
const WindowBackend& windowBackendCalls();

}
