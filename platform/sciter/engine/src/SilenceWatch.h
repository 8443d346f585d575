#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>

// The watch over a view's web process that tells a page that stops answering: the page's main
// thread gets a script of nothing to run every second, and a page that has answered none of
// them for `SilenceLimit` has its web process ended. A page whose script spins, or whose web
// process is wedged, would otherwise leave its window without an answer, its close button
// dead. Time in which the engine itself holds the page does not count: a call of the page into
// the program (which may run a modal box) or a main loop that was held up.

namespace zelvane::sciter::engine {

class SilenceWatch {
public:
    static constexpr std::chrono::seconds SilenceLimit{5};

    // `holdsThePage` answers whether the engine holds the page's main thread now.
    SilenceWatch(WebKitWebView* view, std::function<bool()> holdsThePage);
    ~SilenceWatch();
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    // A page has been committed in a web process: the watch starts, or starts anew; answers to
    // questions put to an earlier page no longer count.
    void watchNewPage();
    // The web process has ended: nothing is asked until the next page is committed.
    void stop();
    // Whether the web process's last end was the watch's doing, and forgets it.
    bool takeEndedBySilence();

private:
    using Clock = std::chrono::steady_clock;

    static gboolean onTick(gpointer data);
    static void onAnswer(GObject* view, GAsyncResult* result, gpointer data);
    void tick();
    void ask();
    void endTheSilentProcess();

    WebKitWebView* view;
    std::function<bool()> holdsThePage;
    std::uint64_t id;
    guint timer = 0;
    // Counts the pages watched; an answer carries the number of the page that was asked.
    std::uint64_t page = 0;
    bool questionOpen = false;
    Clock::time_point silentSince;
    Clock::time_point lastTick;
    bool endedBySilence = false;
};

}
