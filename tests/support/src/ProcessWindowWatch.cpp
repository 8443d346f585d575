/*
 * Waits on an X display for a sign that a given process's top-level window was mapped, got a
 * property, or was revealed, meaning its bounding shape changed from empty to non-empty while the
 * window was mapped. The private Connection holds the display and the bookkeeping. For every
 * event, follow updates the sets of mapped windows, unseen windows and known owners before the
 * wanted sign is tested, so the sign sees the current state. Each wait returns the time its
 * matching event arrived. Events are taken from one queue, so an event read by one wait is not
 * seen by the next.
 */
#include "zelvane/testing/ProcessWindowWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <map>
#include <set>
#include <stdexcept>

#include "WindowShapes.h"

namespace zelvane::testing {

class ProcessWindowWatch::Connection {
public:
    explicit Connection(const std::string& displayName);
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // What an event tells: whether the moment looked for has come.
    using Sign = bool (Connection::*)(const XEvent& event, pid_t process, Atom property);

    std::optional<Clock::time_point> waitFor(Sign sign, pid_t process, Atom property, std::chrono::milliseconds timeout);
    bool revealSign(const XEvent& event, pid_t process, Atom property);
    bool mapSign(const XEvent& event, pid_t process, Atom property);
    bool propertySign(const XEvent& event, pid_t process, Atom property);
    // With only_if_exists False, XInternAtom creates the atom when it does not exist yet.
    Atom atom(const std::string& name) { return XInternAtom(display, name.c_str(), False); }
    // The process of the window that the last reveal sign told of.
    pid_t revealedProcess() const { return lastRevealed; }

    // For the reveal sign: a window of any process.
    static constexpr pid_t anyProcess = 0;

private:
    void follow(const XEvent& event);
    bool belongsTo(Window window, pid_t process) { return ownerOf(window) == process; }
    // The process that the window's _NET_WM_PID names, 0 when it names none.
    pid_t ownerOf(Window window);

    Display* display = nullptr;
    int shapeEventBase = 0;
    Atom pidAtom = None;
    // Windows currently mapped, from MapNotify until UnmapNotify or DestroyNotify.
    std::set<Window> mapped;
    // Mapped or not, windows whose bounding shape is empty.
    std::set<Window> unseen;
    // Cache of pids read from _NET_WM_PID, dropped when the window is destroyed, so a reused
    // window id is read again.
    std::map<Window, pid_t> owners;
    pid_t lastRevealed = 0;
};

ProcessWindowWatch::ProcessWindowWatch(const std::string& display)
    : connection(std::make_unique<Connection>(display))
{
}

ProcessWindowWatch::~ProcessWindowWatch() = default;

std::optional<ProcessWindowWatch::Clock::time_point> ProcessWindowWatch::waitForReveal(pid_t process,
                                                                                     std::chrono::milliseconds timeout)
{
    return connection->waitFor(&Connection::revealSign, process, None, timeout);
}

std::optional<pid_t> ProcessWindowWatch::waitForAnyReveal(std::chrono::milliseconds timeout)
{
    // The process can be 0 when the revealed window names no pid.
    if (!connection->waitFor(&Connection::revealSign, Connection::anyProcess, None, timeout)) {
        return std::nullopt;
    }
    return connection->revealedProcess();
}

std::optional<ProcessWindowWatch::Clock::time_point> ProcessWindowWatch::waitForMapping(pid_t process,
                                                                                      std::chrono::milliseconds timeout)
{
    return connection->waitFor(&Connection::mapSign, process, None, timeout);
}

std::optional<ProcessWindowWatch::Clock::time_point>
ProcessWindowWatch::waitForProperty(pid_t process, const std::string& name, std::chrono::milliseconds timeout)
{
    return connection->waitFor(&Connection::propertySign, process, connection->atom(name), timeout);
}

ProcessWindowWatch::Connection::Connection(const std::string& displayName)
    : display(XOpenDisplay(displayName.c_str()))
{
    int errorBase = 0;
    // The shape extension is required, because revealing is told by shape events.
    if (display == nullptr || !XShapeQueryExtension(display, &shapeEventBase, &errorBase)) {
        throw std::runtime_error("cannot watch the windows of display " + displayName);
    }
    // A window that goes while it is looked at makes a request fail; that is no fault here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    pidAtom = atom("_NET_WM_PID");
    // SubstructureNotifyMask on the root reports creation, mapping, unmapping and destruction of
    // top-level windows.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // XSync makes the selection take effect before the first wait reads events.
    XSync(display, False);
}

std::optional<ProcessWindowWatch::Clock::time_point>
ProcessWindowWatch::Connection::waitFor(Sign sign, pid_t process, Atom property, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    XEvent event;
    while (nextEvent(display, event, deadline)) {
        // The time is taken before any bookkeeping or pid lookup.
        const auto arrived = Clock::now();
        // Bookkeeping comes before the sign, so that, for example, a window mapped by this event
        // is already in `mapped`.
        follow(event);
        if ((this->*sign)(event, process, property)) {
            return arrived;
        }
    }
    return std::nullopt;
}

// Every top-level window is watched for its mapping, its properties and its shape from the
// moment it is made. A shape set before the watch began is read when the window is mapped.
void ProcessWindowWatch::Connection::follow(const XEvent& event)
{
    if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
        // PropertyChangeMask is needed for the property sign, and shape events for the reveal
        // sign; both are selected as soon as the window exists.
        XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
        XShapeSelectInput(display, event.xcreatewindow.window, ShapeNotifyMask);
    } else if (event.type == MapNotify && !event.xmap.override_redirect) {
        mapped.insert(event.xmap.window);
        // A shape set before the watch began is only seen here, at the mapping.
        if (mappedWithNothingOnScreen(display, event.xmap.window, shapeEventBase)) {
            unseen.insert(event.xmap.window);
        }
    } else if (event.type == UnmapNotify) {
        mapped.erase(event.xunmap.window);
    } else if (event.type == DestroyNotify) {
        mapped.erase(event.xdestroywindow.window);
        unseen.erase(event.xdestroywindow.window);
        owners.erase(event.xdestroywindow.window);
    }
}

// The shape's own event tells both the window and its new bounding shape.
bool ProcessWindowWatch::Connection::revealSign(const XEvent& event, pid_t process, Atom)
{
    // Shape events are numbered from the extension's event base, which the constructor queried.
    if (event.type != shapeEventBase + ShapeNotify) {
        return false;
    }
    const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
    if (shape.kind != ShapeBounding) {
        return false;
    }
    // A shaped window of zero width or height has an empty bounding shape; it is marked unseen,
    // mapped or not.
    if (shape.shaped && (shape.width == 0 || shape.height == 0)) {
        unseen.insert(shape.window);
        return false;
    }
    // erase returns 1 only for a window that was unseen, so only a change from empty to visible
    // counts; a window mapped with a visible shape never reveals.
    const bool revealed = unseen.erase(shape.window) != 0;
    // The window that gets a visible shape while unmapped leaves the unseen set without a sign.
    if (!revealed || mapped.count(shape.window) == 0) {
        return false;
    }
    lastRevealed = ownerOf(shape.window);
    return process == anyProcess || lastRevealed == process;
}

bool ProcessWindowWatch::Connection::mapSign(const XEvent& event, pid_t process, Atom)
{
    // The pid is read when the event is handled; a window that has not set _NET_WM_PID yet has
    // owner 0 and does not match.
    return event.type == MapNotify && !event.xmap.override_redirect && belongsTo(event.xmap.window, process);
}

bool ProcessWindowWatch::Connection::propertySign(const XEvent& event, pid_t process, Atom property)
{
    // PropertyNewValue leaves out deletions of the property.
    return event.type == PropertyNotify && event.xproperty.atom == property &&
           event.xproperty.state == PropertyNewValue && belongsTo(event.xproperty.window, process);
}

pid_t ProcessWindowWatch::Connection::ownerOf(Window window)
{
    if (const auto known = owners.find(window); known != owners.end()) {
        return known->second;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit item from offset 0, of type CARDINAL, without deleting the property.
    const bool read = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    const bool found = read && data != nullptr && format == 32 && count == 1;
    // Xlib returns format-32 data as an array of long, whatever the platform's long size.
    const pid_t owner = found ? static_cast<pid_t>(*reinterpret_cast<const long*>(data)) : 0;
    if (data != nullptr) {
        XFree(data);
    }
    // Only a found pid is cached, so a window that sets _NET_WM_PID later is read again on the
    // next lookup.
    if (found) {
        owners[window] = owner;
    }
    return owner;
}

}
