#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zelvane::testing {

// Watches an X display for the top-level windows of one program and tells, as the X server
// reports it, when one of them came on the screen. Made before the program starts, it sees
// every window the program makes; a window counts as the program's by its _NET_WM_PID.
class ProcessWindowWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProcessWindowWatch(const std::string& display);
    ~ProcessWindowWatch();
    ProcessWindowWatch(const ProcessWindowWatch&) = delete;
    ProcessWindowWatch& operator=(const ProcessWindowWatch&) = delete;

    // When a mapped window of `process` whose bounding shape was empty got one that shows it:
    // the moment a window that was mapped unseen is revealed. Nothing when none was within
    // `timeout`.
    std::optional<Clock::time_point> waitForReveal(pid_t process, std::chrono::milliseconds timeout);
    // The process of the first window revealed so, of whichever process it is: for a program
    // that starts another one, whose process is not known before it shows its window.
    std::optional<pid_t> waitForAnyReveal(std::chrono::milliseconds timeout);
    // When a top-level window of `process` was mapped, such as a dialog that it opens.
    std::optional<Clock::time_point> waitForMapping(pid_t process, std::chrono::milliseconds timeout);
    // When a window of `process` got the property `name`.
    std::optional<Clock::time_point> waitForProperty(pid_t process, const std::string& name,
                                                     std::chrono::milliseconds timeout);

private:
    // Xlib's names stay out of this header: they clash with those of other libraries.
    class Connection;
    std::unique_ptr<Connection> connection;
};

}
