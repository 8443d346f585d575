#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvane::testing {

// What the screen showed in a window's place from one moment on.
struct WindowPicture {
    // When the screen first showed it.
    std::chrono::milliseconds afterMapping{0};
    int width = 0;
    int height = 0;
    // Red, green and blue of each pixel, row by row.
    std::vector<std::uint8_t> rgb;

    // The share of the pixels (0 to 1) whose three colours are all at least `least`.
    double shareAtLeast(std::uint8_t least) const;
    // Writes the picture as a PNG file (through ImageMagick).
    void save(const std::filesystem::path& pngFile) const;
};

// Watches an X display for the first window that is mapped on it: from that moment on, for
// `duration`, it reads the screen in the window's place as fast as the server answers, and
// keeps each picture that differs from the one before; it also tells whether the window was
// mapped with nothing of it on the screen. Start it before the program that opens the window.
class MappedWindowWatch {
public:
    MappedWindowWatch(const std::string& display, std::chrono::milliseconds duration);
    ~MappedWindowWatch();
    MappedWindowWatch(const MappedWindowWatch&) = delete;
    MappedWindowWatch& operator=(const MappedWindowWatch&) = delete;

    // The pictures, once the watch has ended (waiting at most `timeout` for it); none when no
    // window was mapped in that time.
    std::vector<WindowPicture> pictures(std::chrono::milliseconds timeout);
    // Whether the window was mapped with nothing of it on the screen (an empty bounding
    // shape); known once `pictures` has returned.
    bool mappedUnseen();

private:
    void watch(const std::string& display, std::chrono::milliseconds duration);

    std::mutex mutex;
    std::vector<WindowPicture> taken;
    bool unseenWhenMapped = false;
    bool stopRequested = false;
    bool ended = false;
    std::thread watcher;
};

}
