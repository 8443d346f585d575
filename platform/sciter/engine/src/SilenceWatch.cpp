#include "SilenceWatch.h"

#include <map>
#include <memory>
#include <utility>

namespace zelvane::sciter::engine {
namespace {

constexpr guint TickMilliseconds = 1000;
// A tick that comes this much later than it should shows a main loop that was held up: what
// the page answered meanwhile may still wait in the loop, so the silence starts anew.
constexpr auto HeldUpLoop = std::chrono::milliseconds(2 * TickMilliseconds);

// The watches that live, by id: an answer that arrives after its watch is gone finds none.
std::map<std::uint64_t, SilenceWatch*>& watches()
{
    static std::map<std::uint64_t, SilenceWatch*> live;
    return live;
}

std::uint64_t lastWatchId = 0;

struct Question {
    std::uint64_t watch;
    std::uint64_t page;
};

}

SilenceWatch::SilenceWatch(WebKitWebView* view, std::function<bool()> holdsThePage)
    : view(view), holdsThePage(std::move(holdsThePage)), id(++lastWatchId)
{
    watches().emplace(id, this);
}

SilenceWatch::~SilenceWatch()
{
    stop();
    watches().erase(id);
}

void SilenceWatch::watchNewPage()
{
    ++page;
    questionOpen = false;
    lastTick = Clock::now();
    if (timer == 0) {
        timer = g_timeout_add(TickMilliseconds, &SilenceWatch::onTick, reinterpret_cast<gpointer>(id));
    }
}

void SilenceWatch::stop()
{
    ++page;
    questionOpen = false;
    if (timer != 0) {
        g_source_remove(std::exchange(timer, 0u));
    }
}

bool SilenceWatch::takeEndedBySilence()
{
    return std::exchange(endedBySilence, false);
}

gboolean SilenceWatch::onTick(gpointer data)
{
    const auto found = watches().find(reinterpret_cast<std::uintptr_t>(data));
    if (found == watches().end()) {
        return G_SOURCE_REMOVE;
    }
    found->second->tick();
    return G_SOURCE_CONTINUE;
}

void SilenceWatch::tick()
{
    const Clock::time_point now = Clock::now();
    const bool loopHeldUp = now - lastTick > HeldUpLoop;
    lastTick = now;
    if (holdsThePage() || loopHeldUp) {
        silentSince = now;
        return;
    }
    if (!questionOpen) {
        ask();
    } else if (now - silentSince >= SilenceLimit) {
        endTheSilentProcess();
    }
}

// The question is a script of nothing; any answer, an error too, shows a main thread that runs.
void SilenceWatch::ask()
{
    questionOpen = true;
    silentSince = Clock::now();
    auto* question = new Question{id, page};
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, &SilenceWatch::onAnswer, question);
}

void SilenceWatch::onAnswer(GObject* view, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Question> question(static_cast<Question*>(data));
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        g_object_unref(value);
    }
    const auto found = watches().find(question->watch);
    if (found != watches().end() && found->second->page == question->page) {
        found->second->questionOpen = false;
    }
}

void SilenceWatch::endTheSilentProcess()
{
    stop();
    endedBySilence = true;
    webkit_web_view_terminate_web_process(view);
}

}
