#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Rect.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {

struct ScreenSize {
    int width = 1280;
    int height = 800;
    int depth = 24;
};

// An X server of the test's own (Xvfb) on a display number that the server
// picks free, reachable only through its local socket. Its end, at
// destruction, also ends every program still showing windows on it.
// Given `existingDisplay` (":0", the desktop's), it stands for that display
// instead, which it neither starts nor ends.
class XvfbDisplay {
public:
    explicit XvfbDisplay(ScreenSize screen = {}, const std::string& existingDisplay = "");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The DISPLAY text, ":<number>".
    const std::string& display() const { return name; }
    // Writes the whole screen, or the `area` of it, as a PNG file: where the
    // windows are and what they show. A window just shown, moved or resized
    // may still be drawing: the picture is taken again until two in a row are
    // the same (for at most a few seconds), and the last one is kept.
    void screenshot(const std::filesystem::path& pngFile, std::optional<Rect> area = std::nullopt) const;
    // The same picture taken once, as the screen is at that moment: for what never settles,
    // such as an animation. Two pictures of the same pixels are the same bytes; the file's
    // ending names its format (".rgb": red, green and blue of each pixel, row by row).
    void capture(const std::filesystem::path& file, std::optional<Rect> area = std::nullopt) const;

private:
    TemporaryFolder logFolder;
    std::unique_ptr<ChildProcess> server;
    std::string name;
};

}
