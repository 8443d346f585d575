/*
 * On a background thread, opens an X display and waits for the first top-level window that is
 * mapped without override-redirect. It notes whether that window was mapped with nothing on
 * screen, then keeps grabbing the screen area under it for `duration`. A picture is kept only when
 * it differs from the one before. The watcher thread and callers share stopRequested,
 * unseenWhenMapped, taken and ended under one mutex. pictures() polls until the watcher has set
 * ended or the timeout passes. WindowPicture measures its share of bright pixels and saves itself
 * as PNG through a PPM file and convertProgram.
 */
#include "zelvane/testing/MappedWindowWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "WindowShapes.h"

namespace zelvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The screen in the window's place (the part of it on the screen); nothing once it is gone.
bool pictureOf(Display* display, Window window, WindowPicture& picture)
{
    XWindowAttributes attributes;
    // Fails once the window is gone; the watch's error handler returns 0, so the failure shows up
    // here instead of ending the process.
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    // Finds the window's origin in root coordinates.
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    // Clips to screen 0. Example: x = -100, width 800 on a 1920-wide screen gives left 0 and width
    // min(700, 1920) - 0 = 700.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int width = std::min(x + attributes.width, DisplayWidth(display, 0)) - left;
    const int height = std::min(y + attributes.height, DisplayHeight(display, 0)) - top;
    if (width <= 0 || height <= 0) {
        // Returns true with an empty picture, so the capture loop goes on.
        return true; // off the screen: nothing to see
    }
    // Reads from the root window, so the picture shows whatever is on screen there, including
    // windows on top.
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::size_t at = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // The shifts take red from bits 16–23, green from 8–15 and blue from 0–7 of the pixel.
            picture.rgb[at++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            picture.rgb[at++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            picture.rgb[at++] = static_cast<std::uint8_t>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

}

double WindowPicture::shareAtLeast(std::uint8_t least) const
{
    // Share of pixels whose three channels are all at least `least`. With least 200, the pixel
    // (255, 210, 199) does not count. An empty picture gives 0.
    const std::size_t pixels = rgb.size() / 3;
    if (pixels == 0) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t at = 0; at < rgb.size(); at += 3) {
        count += rgb[at] >= least && rgb[at + 1] >= least && rgb[at + 2] >= least ? 1 : 0;
    }
    return static_cast<double>(count) / static_cast<double>(pixels);
}

void WindowPicture::save(const std::filesystem::path& pngFile) const
{
    const TemporaryFolder work;
    const auto raw = work / "picture.ppm";
    {
        std::ofstream out(raw, std::ios::binary);
        // A binary PPM: the "P6" magic, width, height, maximum value 255, then the raw RGB bytes.
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    // The PPM lives in a temporary folder, which goes away when work leaves scope after the
    // conversion.
    const auto result = runProgram(convertProgram, {raw.string(), pngFile.string()}, work.path());
    if (result.exitCode != 0) {
        throw std::runtime_error("convert failed: " + result.standardError);
    }
}

MappedWindowWatch::MappedWindowWatch(const std::string& display, std::chrono::milliseconds duration)
    : watcher([this, display, duration] { watch(display, duration); })
{
}

MappedWindowWatch::~MappedWindowWatch()
{
    {
        const std::scoped_lock lock(mutex);
        // The capture loop after mapping does not read this flag, so the join below can wait until
        // duration has passed or the window is gone.
        stopRequested = true;
    }
    watcher.join();
}

bool MappedWindowWatch::mappedUnseen()
{
    const std::scoped_lock lock(mutex);
    return unseenWhenMapped;
}

// Returns as soon as the watch has ended; otherwise, at the timeout, returns whatever has been
// taken so far.
std::vector<WindowPicture> MappedWindowWatch::pictures(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        {
            const std::scoped_lock lock(mutex);
            if (ended) {
                return taken;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::scoped_lock lock(mutex);
    return taken;
}

void MappedWindowWatch::watch(const std::string& displayName, std::chrono::milliseconds duration)
{
    // A window that goes while it is read makes its requests fail; Xlib's own handler would
    // end the test for that. The failed reads end the watch instead.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        const std::scoped_lock lock(mutex);
        ended = true;
        return;
    }
    int shapeEvents = 0;
    int shapeErrors = 0;
    // Without the shape extension, the window always counts as seen when mapped.
    const bool shapes = XShapeQueryExtension(display, &shapeEvents, &shapeErrors);
    // SubstructureNotifyMask on the root reports creation and mapping of its child windows, that
    // is, the top-level windows.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // XSync makes the server apply the selection before any events are read.
    XSync(display, False);
    Window mapped = 0;
    while (mapped == 0) {
        {
            const std::scoped_lock lock(mutex);
            if (stopRequested) {
                break;
            }
        }
        XEvent event;
        // The 50 ms deadline brings the loop back to the stop check even when no events come.
        if (!nextEvent(display, event, Clock::now() + std::chrono::milliseconds(50))) {
            continue;
        }
        if (event.type == CreateNotify && !event.xcreatewindow.override_redirect && shapes) {
            // Shape events are selected as soon as a window exists, before it can be mapped.
            XShapeSelectInput(display, event.xcreatewindow.window, ShapeNotifyMask);
        } else if (event.type == MapNotify && !event.xmap.override_redirect) {
            mapped = event.xmap.window;
            const bool unseen = shapes && mappedWithNothingOnScreen(display, mapped, shapeEvents);
            const std::scoped_lock lock(mutex);
            unseenWhenMapped = unseen;
        }
    }
    const auto start = Clock::now();
    // mapped stays 0 when the stop came before any mapping, and then nothing is captured.
    while (mapped != 0 && Clock::now() - start < duration) {
        WindowPicture picture;
        // Time since the capture loop began, which is just after the mapping was seen.
        picture.afterMapping = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (!pictureOf(display, mapped, picture)) {
            break;
        }
        const std::scoped_lock lock(mutex);
        // Consecutive identical frames are dropped, so each kept picture differs in size or pixels
        // from the one before.
        if (taken.empty() || taken.back().width != picture.width || taken.back().height != picture.height ||
            taken.back().rgb != picture.rgb) {
            taken.push_back(std::move(picture));
        }
    }
    XCloseDisplay(display);
    const std::scoped_lock lock(mutex);
    ended = true;
}

}
