#include "MessageLoop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <string>

#include "Front.h"

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

// While the loop runs, the program's descriptor of the session's end, once readable, ends the
// session from the loop, once: the descriptor stays readable.
class SessionEndWatch {
public:
    explicit SessionEndWatch(void (*endSession)()) : endSession(endSession)
    {
        const int descriptor = engineOptions().sessionEndDescriptor;
        if (descriptor >= 0) {
            source = g_unix_fd_add(descriptor, G_IO_IN, &SessionEndWatch::onEnd, this);
        }
    }
    ~SessionEndWatch()
    {
        if (source != 0) {
            g_source_remove(source);
        }
    }
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    static gboolean onEnd(gint, GIOCondition, gpointer data)
    {
        auto* watch = static_cast<SessionEndWatch*>(data);
        watch->source = 0;
        watch->endSession();
        return G_SOURCE_REMOVE;
    }

    void (*endSession)();
    guint source = 0;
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
