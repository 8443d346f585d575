/*
 * Creates the engine window at construction and, once bound, routes the engine's host
 * notifications and element events back to this object through the static callbacks, with `this`
 * as their parameter. Data requests are answered from the archive when it holds the address, a
 * failed page calls the overridable hook, and a destroyed window sets the handle to 0.
 */
#include "sciter/SciterWindow.h"

#include "sciter/SciterArchive.h"

namespace zelvane::sciter {

SciterWindow::SciterWindow(std::uint32_t creationFlags, AssetHead* windowAsset)
    : handle(SAPI()->SciterCreateWindow(creationFlags, nullptr, windowAsset))
{
}

SciterWindow::~SciterWindow() = default;

void SciterWindow::bind()
{
    if (handle == 0 || bound) {
        return;
    }
    // Set first, so every later call returns at the check above.
    bound = true;
    SAPI()->SciterSetCallback(handle, &SciterWindow::hostCallback, this);
    SAPI()->SciterWindowAttachEventHandler(handle, &SciterWindow::elementEventHandler, this, ElementEventGroup::All);
}

bool SciterWindow::loadFile(std::u16string_view address)
{
    // The copy gives the engine a NUL-terminated address, which a string view need not be.
    const std::u16string terminated(address);
    return SAPI()->SciterLoadFile(handle, terminated.c_str());
}

bool SciterWindow::setWindowState(WindowState state)
{
    return SAPI()->SciterWindowExec(handle, WindowCommand::SetState, static_cast<std::uintptr_t>(state), 0);
}

void SciterWindow::onLoadData(const HostNotification& notification)
{
    const auto member = SciterArchive::instance().get(notification.uri);
    if (member) {
        SAPI()->SciterDataReady(handle, notification.uri, member->data(), static_cast<std::uint32_t>(member->size()));
    }
}

bool SciterWindow::onElementEvent(const ElementEvent&)
{
    return false;
}

void SciterWindow::onPageFailed()
{
}

void SciterWindow::hostCallback(const HostNotification& notification, void* param)
{
    auto* window = static_cast<SciterWindow*>(param);
    if (notification.code == HostNotificationCode::LoadData && notification.uri != nullptr) {
        window->onLoadData(notification);
    } else if (notification.code == HostNotificationCode::PageFailed) {
        window->onPageFailed();
    } else if (notification.code == HostNotificationCode::WindowDestroyed) {
        // Later calls see 0, so bind does nothing once the window is gone.
        window->handle = 0;
    }
}

bool SciterWindow::elementEventHandler(void* tag, const ElementEvent& event)
{
    return static_cast<SciterWindow*>(tag)->onElementEvent(event);
}

}
