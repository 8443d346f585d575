#include "MessageLoop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <clocale>
#include <iterator>
#include <string>
#include <utility>

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

constexpr int sessionEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool startedIgnored(int signal)
{
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// The loop's sources of the signals that end the session. GLib's handler only wakes the loop,
// which then runs the session's end outside the signal handler. GLib gives a signal its
// default action back when the last source of it goes, so a signal that comes after the
// first, while the windows close and the program shuts down, ends the process at once.
class SessionEndWatch {
public:
    explicit SessionEndWatch(void (*endSession)()) : endSession(endSession)
    {
        for (std::size_t i = 0; i < std::size(sessionEndSignals); ++i) {
            if (!startedIgnored(sessionEndSignals[i])) {
                sources[i] = g_unix_signal_add(sessionEndSignals[i], &SessionEndWatch::onSignal, this);
            }
        }
    }
    ~SessionEndWatch() { stop(); }
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    static gboolean onSignal(gpointer data)
    {
        auto* watch = static_cast<SessionEndWatch*>(data);
        watch->stop();
        watch->endSession();
        return G_SOURCE_REMOVE;
    }

    void stop()
    {
        for (guint& source : sources) {
            if (source != 0) {
                g_source_remove(std::exchange(source, 0u));
            }
        }
    }

    void (*endSession)();
    guint sources[std::size(sessionEndSignals)] = {};
};

}

void startGtk(int argc, char** argv)
{
    // GTK sets the environment's locale as it starts; the program has chosen its own by now,
    // which it keeps.
    const std::string programLocale = std::setlocale(LC_ALL, nullptr);
    gtkHasDisplay = gtk_init_check(&argc, &argv);
    std::setlocale(LC_ALL, programLocale.c_str());
}

bool displayReady()
{
    return gtkHasDisplay;
}

void runMessageLoop(void (*endSession)())
{
    const SessionEndWatch watch(endSession);
    loopRunning = true;
    gtk_main();
    loopRunning = false;
}

void endMessageLoop()
{
    if (loopRunning) {
        gtk_main_quit();
    }
}

}
