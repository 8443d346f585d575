#include "MessageLoop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <functional>
#include <string>
#include <utility>

#include "Front.h"

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

// While a loop runs (the main loop or a dialog's), the program's descriptor of the session's end,
// once readable, calls `endSession` from the loop, once: the descriptor stays readable.
class SessionEndWatch {
public:
    explicit SessionEndWatch(std::function<void()> endSession) : endSession(std::move(endSession))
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

    std::function<void()> endSession;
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

int runModalDialog(GtkDialog* dialog, int answerAtSessionEnd)
{
    const SessionEndWatch watch([dialog, answerAtSessionEnd] { gtk_dialog_response(dialog, answerAtSessionEnd); });
    return gtk_dialog_run(dialog);
}

}
