#include "zelvane/Utility/MessageBox.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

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

bool displayAvailable()
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    return gtk_init_check(nullptr, nullptr);
}

// GTK takes UTF-8 only; invalid sequences are shown as U+FFFD.
std::string validUtf8(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

void runWarningDialog(const std::string& message, const std::string& title)
{
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                               validUtf8(message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), validUtf8(title).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the window system see the dialog go before the caller carries on.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}

void showWarningMessageBox(const std::string& message, const std::string& title)
{
    if (appendToMessageBoxLog(message, title)) {
        return;
    }
    if (!displayAvailable()) {
        std::cerr << title << ": " << message << std::endl;
        return;
    }
    runWarningDialog(message, title);
}

}
