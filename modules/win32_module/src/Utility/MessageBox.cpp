#include "zelvane/Utility/MessageBox.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "zelvane/Utility/EndingSignals.h"

namespace zelvane {
namespace {

bool appendToMessageBoxLog(const std::string& message, const std::string& title)
{
    const char* logFile = std::getenv("ZELVANE_MESSAGE_BOX_LOG");
    if (logFile == nullptr || *logFile == '\0') {
        return false;
    }
    const nlohmann::ordered_json line = {{"title", title}, {"message", message}};
    std::ofstream(logFile, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                          << '\n';
    return true;
}

// GTK is loaded when the first box is shown on a display, so that a run which shows none
// never loads it. These are the calls the box makes.
struct Gtk {
    decltype(&gtk_init_check) initCheck;
    decltype(&gtk_message_dialog_new) messageDialogNew;
    decltype(&gtk_window_set_title) windowSetTitle;
    decltype(&gtk_window_set_keep_above) windowSetKeepAbove;
    decltype(&gtk_dialog_run) dialogRun;
    decltype(&gtk_dialog_response) dialogResponse;
    decltype(&gtk_widget_destroy) widgetDestroy;
    decltype(&gtk_events_pending) eventsPending;
    decltype(&gtk_main_iteration) mainIteration;
    decltype(&g_utf8_make_valid) utf8MakeValid;
    decltype(&g_free) free;
    decltype(&g_unix_fd_add) unixFdAdd;
    decltype(&g_source_remove) sourceRemove;
};

template <class Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<Gtk> loadGtk()
{
    void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "GTK could not be loaded: " << dlerror() << std::endl;
        return std::nullopt;
    }
    Gtk gtk{};
    const bool complete = resolve(library, "gtk_init_check", gtk.initCheck) &&
                          resolve(library, "gtk_message_dialog_new", gtk.messageDialogNew) &&
                          resolve(library, "gtk_window_set_title", gtk.windowSetTitle) &&
                          resolve(library, "gtk_window_set_keep_above", gtk.windowSetKeepAbove) &&
                          resolve(library, "gtk_dialog_run", gtk.dialogRun) &&
                          resolve(library, "gtk_dialog_response", gtk.dialogResponse) &&
                          resolve(library, "gtk_widget_destroy", gtk.widgetDestroy) &&
                          resolve(library, "gtk_events_pending", gtk.eventsPending) &&
                          resolve(library, "gtk_main_iteration", gtk.mainIteration) &&
                          resolve(library, "g_utf8_make_valid", gtk.utf8MakeValid) &&
                          resolve(library, "g_free", gtk.free) &&
                          resolve(library, "g_unix_fd_add", gtk.unixFdAdd) &&
                          resolve(library, "g_source_remove", gtk.sourceRemove);
    if (!complete) {
        std::cerr << "GTK could not be loaded: " << dlerror() << std::endl;
        return std::nullopt;
    }
    return gtk;
}

// GTK, loaded and started on a display; nothing without one.
const Gtk* gtkOnDisplay()
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return nullptr;
    }
    static const std::optional<Gtk> gtk = loadGtk();
    if (!gtk) {
        return nullptr;
    }
    // GTK sets the environment's locale when it starts; the program keeps its own.
    const std::string programLocale = std::setlocale(LC_ALL, nullptr);
    const bool started = gtk->initCheck(nullptr, nullptr);
    std::setlocale(LC_ALL, programLocale.c_str());
    return started ? &*gtk : nullptr;
}

// GTK takes UTF-8 only; invalid sequences are shown as U+FFFD.
std::string validUtf8(const Gtk& gtk, const std::string& text)
{
    gchar* valid = gtk.utf8MakeValid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    gtk.free(valid);
    return result;
}

// Runs the dialog until the player presses OK or closes it, or until an ending signal comes:
// that answers it as its button would, and the caller's road goes on after the box.
void runUntilAnsweredOrEnded(const Gtk& gtk, GtkDialog* dialog)
{
    struct Answer {
        const Gtk* gtk;
        GtkDialog* dialog;
        guint source = 0;
    } answer{&gtk, dialog};
    if (endingSignalDescriptor() >= 0) {
        answer.source = gtk.unixFdAdd(
            endingSignalDescriptor(), G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto& ended = *static_cast<Answer*>(data);
                ended.source = 0;
                ended.gtk->dialogResponse(ended.dialog, GTK_RESPONSE_OK);
                return G_SOURCE_REMOVE;
            },
            &answer);
    }
    gtk.dialogRun(dialog);
    if (answer.source != 0) {
        gtk.sourceRemove(answer.source);
    }
}

void runWarningDialog(const Gtk& gtk, const std::string& message, const std::string& title)
{
    // GTK's cast macros would link GTK's type functions: a dialog is a window and a widget.
    GtkWidget* dialog = gtk.messageDialogNew(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                             validUtf8(gtk, message).c_str());
    auto* window = reinterpret_cast<GtkWindow*>(dialog);
    gtk.windowSetTitle(window, validUtf8(gtk, title).c_str());
    gtk.windowSetKeepAbove(window, TRUE);
    runUntilAnsweredOrEnded(gtk, reinterpret_cast<GtkDialog*>(dialog));
    gtk.widgetDestroy(dialog);
    // Let the window system see the dialog go before the caller carries on.
    while (gtk.eventsPending()) {
        gtk.mainIteration();
    }
}

}

void showWarningMessageBox(const std::string& message, const std::string& title)
{
    if (appendToMessageBoxLog(message, title)) {
        return;
    }
    const Gtk* gtk = gtkOnDisplay();
    if (gtk == nullptr) {
        std::cerr << title << ": " << message << std::endl;
        return;
    }
    runWarningDialog(*gtk, message, title);
}

}
